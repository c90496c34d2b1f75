#include "platform/fs/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plenk::platform {

bool ReadAt(int fd, std::int64_t offset, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t ReadSome(int fd, void* data, std::size_t size)
{
    for (;;) {
        ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CopyRange(int in, std::int64_t offset, std::int64_t length, int out, char* buffer, std::size_t bufferSize)
{
    // The kernel copies first, as cp does: no trip through our memory, and
    // shared extents where the file system has them.
    while (length > 0) {
        loff_t from = offset;
        ssize_t n = copy_file_range(in, &from, out, nullptr,
                                    static_cast<std::size_t>(std::min<std::int64_t>(length, 1 << 30)), 0);
        if (n > 0) {
            offset += n;
            length -= n;
            continue;
        }
        if (n == 0) return false;  // the source is shorter than asked
        if (errno == EINTR) continue;
        // Files or file systems the call does not serve: the buffer does the rest.
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL && errno != EBADF &&
            errno != ETXTBSY && errno != EPERM)
            return false;
        break;
    }
    while (length > 0) {
        auto piece = static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(bufferSize)));
        if (!ReadAt(in, offset, buffer, piece) || !WriteAll(out, buffer, piece)) return false;
        offset += static_cast<std::int64_t>(piece);
        length -= static_cast<std::int64_t>(piece);
    }
    return true;
}

InputFile::InputFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

InputFile::~InputFile()
{
    if (m_fd >= 0) close(m_fd);
}

PartialOutput::~PartialOutput()
{
    if (m_fd >= 0) close(m_fd);
    if (!m_kept) unlink(m_path.c_str());
}

bool PartialOutput::Close()
{
    int rc = close(m_fd);
    m_fd = -1;
    return rc == 0;
}

}  // namespace plenk::platform
