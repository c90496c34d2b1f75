#pragma once
#include "platform/crypto/Md5.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plenk::platform {

// MD5 of a whole file, built from the pieces read out of it for another use
// (sending, writing), so the file is read only once. Pieces may repeat or
// step back, as a resend after a broken connection does: only bytes not yet
// hashed count. A piece beyond the hashed end has the gap read from the file
// first, so a transfer resumed at an offset still gives the whole file's digest.
class OrderedFileMd5 final {
public:
    // `fd`: the file, readable with pread, open while pieces are added.
    explicit OrderedFileMd5(int fd) : m_fd(fd) {}

    // The bytes at `offset`; false once a gap could not be read whole.
    bool Add(std::int64_t offset, const void* data, std::size_t size);
    // Hashes the file's bytes up to `offset` that are not hashed yet.
    bool HashFileUpTo(std::int64_t offset);
    std::int64_t hashed() const { return m_hashed; }
    // The digest of the first hashed() bytes; empty after a failed read.
    std::string FinishHex();

private:
    int m_fd;
    std::int64_t m_hashed = 0;
    bool m_failed = false;
    Md5 m_md5;
};

}  // namespace plenk::platform
