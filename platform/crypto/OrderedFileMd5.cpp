/*
 * Keeps one MD5 running over a file in strict byte order, whatever order the pieces come in.
 * m_hashed marks the end of the hashed prefix: gaps before a piece are read back from the file,
 * and overlaps are skipped.
 */
#include "platform/crypto/OrderedFileMd5.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace plenk::platform {

bool OrderedFileMd5::Add(std::int64_t offset, const void* data, std::size_t size)
{
    if (!HashFileUpTo(offset)) return false;
    const std::int64_t end = offset + static_cast<std::int64_t>(size);
    if (end > m_hashed) {
        // The offset is now at or below m_hashed, so skip cannot be negative. With 100 bytes
        // hashed, a piece of 100 at offset 60 ends at 160: 40 bytes are skipped and 60 hashed.
        const auto skip = static_cast<std::size_t>(m_hashed - offset);
        m_md5.Update(static_cast<const char*>(data) + skip, size - skip);
        m_hashed = end;
    }
    return true;
}

bool OrderedFileMd5::HashFileUpTo(std::int64_t offset)
{
    if (m_failed) return false;
    if (offset <= m_hashed) return true;
    constexpr std::int64_t kBlock = 1 << 20;
    auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(std::min(kBlock, offset - m_hashed)));
    while (m_hashed < offset) {
        const auto want = static_cast<std::size_t>(std::min(kBlock, offset - m_hashed));
        const ssize_t got = pread(m_fd, buffer.get(), want, m_hashed);
        if (got < 0 && errno == EINTR) continue;
        // The failure sticks: later calls return false at once and FinishHex gives an empty
        // string.
        if (got <= 0) return !(m_failed = true);  // the file is shorter than the offset
        m_md5.Update(buffer.get(), static_cast<std::size_t>(got));
        m_hashed += got;
    }
    return true;
}

std::string OrderedFileMd5::FinishHex()
{
    std::string hex = m_md5.FinishHex();
    return m_failed ? std::string() : hex;
}

}  // namespace plenk::platform
