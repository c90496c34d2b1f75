#include "tests/download/workflow/FileCallKiller.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::atomic<long> g_killAt{0};
std::atomic<long> g_counted{0};
constexpr int kTrackedFds = 8192;
std::atomic<bool> g_written[kTrackedFds];

void Count()
{
    if (g_killAt.load() == 0) return;
    if (g_counted.fetch_add(1) + 1 == g_killAt.load()) syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
}

void Written(int fd)
{
    if (fd >= 0 && fd < kTrackedFds) g_written[fd].store(true);
}

}  // namespace

namespace plenk::test {

void KillAtFileCall(long n)
{
    g_counted = 0;
    g_killAt = n;
}

long FileCallsCounted() { return g_counted.load(); }

}  // namespace plenk::test

// Each goes straight to its system call, so no call of the C library's own is needed.
extern "C" {

int rename(const char* from, const char* to)
{
    Count();
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    Count();
    return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, 0));
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    Count();
    return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

int link(const char* from, const char* to)
{
    Count();
    return static_cast<int>(syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

int unlink(const char* path)
{
    Count();
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

int unlinkat(int dir, const char* path, int flags)
{
    Count();
    return static_cast<int>(syscall(SYS_unlinkat, dir, path, flags));
}

int remove(const char* path)
{
    Count();
    long result = syscall(SYS_unlinkat, AT_FDCWD, path, 0);
    if (result != 0 && errno == EISDIR) result = syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR);
    return static_cast<int>(result);
}

ssize_t write(int fd, const void* data, size_t size)
{
    Written(fd);
    return syscall(SYS_write, fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    Written(fd);
    return syscall(SYS_pwrite64, fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    Written(fd);
    return syscall(SYS_pwrite64, fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    Written(fd);
    return syscall(SYS_writev, fd, parts, count);
}

int ftruncate(int fd, off_t length)
{
    Written(fd);
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

int ftruncate64(int fd, off_t length)
{
    Written(fd);
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t size, unsigned int flags)
{
    Written(out);
    return syscall(SYS_copy_file_range, in, inOffset, out, outOffset, size, flags);
}

int close(int fd)
{
    if (fd >= 0 && fd < kTrackedFds && g_written[fd].exchange(false)) {
        struct stat st {};
        if (syscall(SYS_fstat, fd, &st) == 0 && S_ISREG(st.st_mode)) Count();
    }
    return static_cast<int>(syscall(SYS_close, fd));
}

}  // extern "C"
