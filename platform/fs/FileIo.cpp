/*
 * Wraps POSIX file calls so that callers get a whole result or a plain failure. Opening by name
 * rests on OpenRegularFile, which OpenOwnFile narrows with O_NOFOLLOW and which InputFile and
 * OpenFileStream build on. A copy runs from CopyFileData through CopyRange, which falls back on
 * ReadAt and WriteAll and reports its progress to WritebackKick. Several failure paths save errno
 * first, because a later close or stat may overwrite the reason the caller needs.
 */
#include "platform/fs/FileIo.h"

#include "platform/fs/PathNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk::platform {

// pread leaves the descriptor's own position alone, so CopyRange can switch to this after a
// partial kernel copy and count offsets itself. A size of 0 succeeds without a call.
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

bool SyncFile(const std::string& path)
{
    InputFile file(path);
    return file.fd() >= 0 && fsync(file.fd()) == 0;
}

bool SyncFolderOf(const std::string& path)
{
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    // close stands first so that it runs even after a failed fsync; with synced in front, && would
    // skip it and leak the descriptor.
    return close(fd) == 0 && synced;
}

FileIdentity IdentityOf(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

bool RemoveIfStill(const std::string& path, const FileIdentity& identity)
{
    const FileIdentity now = IdentityOf(path);
    // Both known flags matter: two lookups that found nothing would otherwise match on device 0
    // and inode 0.
    return identity.known && now.known && now.device == identity.device && now.inode == identity.inode &&
           unlink(path.c_str()) == 0;
}

int UnlinkEntry(const std::string& path)
{
    if (unlink(path.c_str()) == 0) return 0;
    const int error = errno;
    struct stat st {};
    // Only an lstat that itself answers ENOENT changes the result. The first errno was saved
    // because lstat overwrites it.
    if (error != ENOENT && lstat(path.c_str(), &st) != 0 && errno == ENOENT) return ENOENT;
    return error;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link refuses a taken name just the same.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    // Until this call both names stand for the same file, so the data is never without a name
    // during the move.
    unlink(from.c_str());
    return true;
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

namespace {

constexpr std::int64_t kWritebackChunk = 32ll << 20;
constexpr std::size_t kCopyBuffer = 128 << 10;  // stays in the CPU cache between read and write

}  // namespace

void WritebackKick::Written(std::int64_t total)
{
    if (m_start < 0) return;
    // total is cumulative, not the size of the last write. With 70 MiB written and nothing
    // started, the loop starts the ranges at 0 and 32 MiB, leaves m_started at 64 MiB, and the
    // last 6 MiB wait for a later call or the fsync.
    for (; total - m_started >= kWritebackChunk; m_started += kWritebackChunk)
        sync_file_range(m_fd, m_start + m_started, kWritebackChunk, SYNC_FILE_RANGE_WRITE);
}

bool CopyRange(int in, std::int64_t offset, std::int64_t length, int out, char* buffer, std::size_t bufferSize)
{
    // On a pipe or socket lseek gives -1, which WritebackKick takes as its sign to do nothing.
    const off_t start = lseek(out, 0, SEEK_CUR);
    WritebackKick writeback(out, start);
    std::int64_t done = 0;
    // The kernel copies first, as cp does: no trip through our memory, and
    // shared extents where the file system has them.
    while (done < length) {
        // The kernel advances this local offset, not the position of in. The null offset for out
        // makes it write at and move out's own position, so the buffer loop can go on exactly
        // where the kernel stopped.
        loff_t from = offset + done;
        // Pieces of at most 32 MiB bring control back often enough for Written to start writeback
        // during the copy.
        auto piece = static_cast<std::size_t>(std::min(length - done, kWritebackChunk));
        ssize_t n = copy_file_range(in, &from, out, nullptr, piece, 0);
        if (n > 0) {
            done += n;
            writeback.Written(done);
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
    while (done < length) {
        // bufferSize must be above zero, since the loop advances only by the piece it read.
        auto piece =
            static_cast<std::size_t>(std::min<std::int64_t>(length - done, static_cast<std::int64_t>(bufferSize)));
        if (!ReadAt(in, offset + done, buffer, piece) || !WriteAll(out, buffer, piece)) return false;
        done += static_cast<std::int64_t>(piece);
        writeback.Written(done);
    }
    return true;
}

bool CopyFileData(int in, int out, std::int64_t length)
{
    std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    return CopyRange(in, 0, length, out, buffer.get(), kCopyBuffer);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, struct stat& found, mode_t createMode)
{
    const auto refused = [] {  // `found` holds what is there
        errno = EINVAL;
        return -1;
    };
    const auto failed = [&found](int error) {
        found = {};
        errno = error;
        return -1;
    };
    // Looked at before the open: opening a device may already act on it.
    if (stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) return refused();
    // O_NONBLOCK covers a FIFO put at the name after the stat: a blocking open would wait there
    // for its other end. createMode counts only when flags hold O_CREAT.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode);
    if (fd < 0) {
        // Something else may have taken the name since (a FIFO without a
        // reader refuses a writer with ENXIO).
        const int error = errno;
        if (stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) return refused();
        return failed(error);
    }
    // The descriptor is asked, not the name, so the verdict holds for the file really opened even
    // if the name has changed hands.
    if (fstat(fd, &found) != 0) {
        const int error = errno;
        close(fd);
        return failed(error);
    }
    if (!S_ISREG(found.st_mode)) {
        close(fd);
        return refused();
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a regular file: I/O waits for the disk as usual
    return fd;
}

// A link to a regular file passes the first stat in OpenRegularFile, which follows links, and is
// then refused by the open itself with ELOOP. A link to a folder is already refused by that stat,
// with EINVAL.
int OpenOwnFile(const std::string& path, int flags, mode_t createMode)
{
    struct stat found {};
    return OpenRegularFile(path, flags | O_NOFOLLOW, found, createMode);
}

std::FILE* OpenFileStream(const std::string& path, const char* mode)
{
    const std::string how = mode ? mode : "";
    const bool update = how.find('+') != std::string::npos;
    const int access = update ? O_RDWR : how.starts_with('r') ? O_RDONLY : O_WRONLY;
    const int exclusive = how.find('x') != std::string::npos ? O_EXCL : 0;
    int fd = -1;
    // Only plain reading may follow a link; "r+" can write, so it takes the stricter OpenOwnFile.
    if (how.starts_with('r') && !update) {
        struct stat found {};
        fd = OpenRegularFile(path, access, found);
    } else if (how.starts_with('r')) {
        fd = OpenOwnFile(path, access);
    } else if (how.starts_with('w')) {
        fd = OpenOwnFile(path, access | O_CREAT | O_TRUNC | exclusive);
    } else if (how.starts_with('a')) {
        fd = OpenOwnFile(path, access | O_CREAT | O_APPEND | exclusive);
    } else {
        errno = EINVAL;
        return nullptr;
    }
    if (fd < 0) return nullptr;
    // The flags have already created, truncated or made exclusive, so fdopen needs just the letter
    // and the plus: "wbx" becomes "w" and "r+b" becomes "r+".
    const std::string streamMode = how.substr(0, 1) + (update ? "+" : "");
    std::FILE* stream = fdopen(fd, streamMode.c_str());
    // Without a stream nobody else owns the descriptor, so it is closed here; otherwise fclose
    // closes it.
    if (!stream) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

const char* FileKindName(mode_t mode)
{
    return S_ISREG(mode)                    ? "a regular file"
           : S_ISFIFO(mode)                 ? "a FIFO"
           : S_ISDIR(mode)                  ? "a folder"
           : S_ISSOCK(mode)                 ? "a socket"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
           : S_ISLNK(mode)                  ? "a link"
                                            : "something else";
}

std::string WhyNotOpened(const std::string& path, int error)
{
    struct stat st {};
    // The name is looked at afresh, and if what stands there no longer explains the error, the
    // system's text is used.
    if (error == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "a link stands at its name, and a file of ours is not written through one";
    if (error == EINVAL && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return std::string("it is ") + FileKindName(st.st_mode) + ", not a regular file";
    return std::strerror(error);
}

bool SameBytes(const std::string& a, const std::string& b)
{
    InputFile x(a), y(b);
    struct stat first {}, second {};
    if (x.fd() < 0 || y.fd() < 0 || fstat(x.fd(), &first) != 0 || fstat(y.fd(), &second) != 0 ||
        first.st_size != second.st_size)
        return false;
    constexpr std::size_t kPiece = 1 << 16;
    std::unique_ptr<char[]> p(new char[kPiece]), q(new char[kPiece]);
    for (std::int64_t at = 0; at < first.st_size;) {
        // 100000 bytes are compared as 65536 and then 34464; two empty files are equal without a
        // read.
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(first.st_size - at, kPiece));
        if (!ReadAt(x.fd(), at, p.get(), piece) || !ReadAt(y.fd(), at, q.get(), piece) ||
            std::memcmp(p.get(), q.get(), piece) != 0)
            return false;
        at += static_cast<std::int64_t>(piece);
    }
    return true;
}

InputFile::InputFile(const std::string& path)
{
    struct stat found {};
    m_fd = OpenRegularFile(path, O_RDONLY, found);
}

InputFile::~InputFile()
{
    if (m_fd >= 0) close(m_fd);
}

PartialOutput::~PartialOutput()
{
    if (m_fd >= 0) close(m_fd);
    // Closing does not keep the file: without keep() it is removed even after a successful Close.
    if (!m_kept) unlink(m_path.c_str());
}

bool PartialOutput::Close()
{
    int rc = close(m_fd);
    // Cleared even when close fails, so the destructor cannot close a number that may by then
    // belong to another file.
    m_fd = -1;
    return rc == 0;
}

}  // namespace plenk::platform
