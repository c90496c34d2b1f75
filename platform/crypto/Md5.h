#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace plenk::platform {

// MD5 (RFC 1321) fed piece by piece; the digest comes out as 32 lower-case
// hexadecimal digits, the form the service sends and compares.
class Md5 final {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* data, std::size_t size);
    // Ends the digest; the object starts over afterwards.
    std::string FinishHex();

private:
    EVP_MD_CTX* m_ctx;
};

std::string Md5Hex(std::string_view bytes);

// Digest of what is left to read of `fd`, in fixed blocks so memory stays
// flat for any size. `stop` is asked before each block: once it says so the
// reading ends with false. False (and `hex` empty) when a read fails.
bool Md5HexOfFd(int fd, std::string& hex, const std::function<bool()>& stop = {});

// Digest of a whole regular file, opened without blocking: a FIFO or device
// in its place is refused, never waited for or read without end. False (and
// `hex` empty) when the file cannot be opened or read.
bool Md5HexOfFile(const std::string& path, std::string& hex);

}  // namespace plenk::platform
