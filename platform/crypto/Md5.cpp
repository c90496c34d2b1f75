/*
 * Wraps an OpenSSL digest context as an MD5 that is fed in steps and finished as hex text. The
 * helpers build on it in layers: a path is opened and handed on as a descriptor, which is read in
 * blocks of 1 MiB into one object.
 */
#include "platform/crypto/Md5.h"

#include "platform/fs/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <openssl/evp.h>
#include <unistd.h>

namespace plenk::platform {
namespace {

constexpr std::size_t kBlock = 1 << 20;

// The high four bits come first, so byte 0x3A becomes "3a".
std::string Hex(const unsigned char* bytes, unsigned size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (unsigned i = 0; i < size; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace

Md5::Md5() : m_ctx(EVP_MD_CTX_new())
{
    // A constructor that throws gets no destructor call, so the context is freed here; freeing
    // null is harmless.
    if (!m_ctx || EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(m_ctx);
        throw std::bad_alloc();
    }
}

Md5::~Md5() { EVP_MD_CTX_free(m_ctx); }

void Md5::Update(const void* data, std::size_t size) { EVP_DigestUpdate(m_ctx, data, size); }

std::string Md5::FinishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(m_ctx, digest, &size);
    // Finalising ends the context's use, so it is initialised again for the next Update.
    EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr);
    return Hex(digest, size);
}

std::string Md5Hex(std::string_view bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    return md5.FinishHex();
}

bool Md5HexOfFd(int fd, std::string& hex, const std::function<bool()>& stop)
{
    hex.clear();
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
    Md5 md5;
    for (;;) {
        if (stop && stop()) return false;
        ssize_t n = read(fd, buffer.get(), kBlock);
        // An interrupted read consumed nothing; the retry passes the stop check again first.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        md5.Update(buffer.get(), static_cast<std::size_t>(n));
    }
    hex = md5.FinishHex();
    return true;
}

bool Md5HexOfFile(const std::string& path, std::string& hex)
{
    // Cleared before opening, so a failed open also leaves it empty.
    hex.clear();
    InputFile file(path);
    return file.fd() >= 0 && Md5HexOfFd(file.fd(), hex);
}

}  // namespace plenk::platform
