#include "tests/download/workflow/FileCallKiller.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using plenk::test::FileCallMoment;

std::atomic<long> g_killAt{0};
std::atomic<long> g_counted{0};
std::atomic<FileCallMoment> g_moment{FileCallMoment::Before};
constexpr int kTrackedFds = 8192;
std::atomic<bool> g_written[kTrackedFds];
constexpr std::size_t kPathSize = 4096;
char g_tellIn[kPathSize];
char g_otherFileSystem[kPathSize];

// Appends `text` to the file the killed call is told in, by system calls alone.
void Tell(const char* text)
{
    if (g_tellIn[0] == '\0') return;
    const long fd = syscall(SYS_openat, AT_FDCWD, g_tellIn, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    syscall(SYS_write, fd, text, std::strlen(text));
    syscall(SYS_close, fd);
}

// `path` as seen from `dir` (a folder's descriptor or AT_FDCWD), absolute where that can be told.
void FullPath(int dir, const char* path, char (&out)[kPathSize])
{
    out[0] = '\0';
    if (path == nullptr) return;
    if (path[0] == '/') {
        std::snprintf(out, kPathSize, "%s", path);
        return;
    }
    char link[64];
    long length = -1;
    if (dir == AT_FDCWD) {
        length = syscall(SYS_getcwd, out, kPathSize) > 0 ? long(std::strlen(out)) : -1;
    } else {
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
        length = syscall(SYS_readlinkat, AT_FDCWD, link, out, kPathSize - 1);
    }
    if (length < 0) length = 0;
    out[length] = '\0';
    std::snprintf(out + length, kPathSize - std::size_t(length), "/%s", path);
}

// The path a descriptor was opened at.
void PathOf(int fd, char (&out)[kPathSize])
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const long length = syscall(SYS_readlinkat, AT_FDCWD, link, out, kPathSize - 1);
    out[length < 0 ? 0 : length] = '\0';
}

bool Below(const char* path, const char* folder)
{
    const std::size_t length = std::strlen(folder);
    return std::strncmp(path, folder, length) == 0 && path[length] == '/';
}

// True when a rename or link from `from` to `to` would cross into or out of the other file system.
bool Crosses(int fromDir, const char* from, int toDir, const char* to)
{
    if (g_otherFileSystem[0] == '\0') return false;
    char fromPath[kPathSize], toPath[kPathSize];
    FullPath(fromDir, from, fromPath);
    FullPath(toDir, to, toPath);
    if (Below(fromPath, g_otherFileSystem) == Below(toPath, g_otherFileSystem)) return false;
    errno = EXDEV;
    return true;
}

void Kill() { syscall(SYS_kill, syscall(SYS_getpid), SIGKILL); }

// Counts a call about to be made; true when the kill falls at it.
bool Chosen()
{
    if (g_killAt.load() == 0) return false;
    return g_counted.fetch_add(1) + 1 == g_killAt.load();
}

// Tells the chosen call, made on `from` (and `to`); the kill falls now when it comes before the call.
bool Told(const char* call, const char* from, const char* to = nullptr)
{
    char line[3 * kPathSize];
    std::snprintf(line, sizeof line, "%ld %s %s%s%s\n", g_killAt.load(), call, from, to ? " " : "", to ? to : "");
    Tell(line);
    if (g_moment.load() == FileCallMoment::Before) Kill();
    return true;
}

// Counts a call on paths seen from folders' descriptors; true when the kill falls after it returned.
bool Count(const char* call, int fromDir, const char* from, int toDir = AT_FDCWD, const char* to = nullptr)
{
    if (!Chosen()) return false;
    char fromPath[kPathSize], toPath[kPathSize];
    FullPath(fromDir, from, fromPath);
    FullPath(toDir, to, toPath);
    return Told(call, fromPath, to ? toPath : nullptr);
}

// The call counted by `Count` returned `result`: the kill falls now if it was the one.
long Made(bool killed, long result)
{
    if (!killed) return result;
    char line[128];
    std::snprintf(line, sizeof line, "returned %ld%s%s\n", result, result < 0 ? ", " : "",
                  result < 0 ? strerrordesc_np(errno) : "");
    Tell(line);
    Kill();
    return result;
}

void Written(int fd)
{
    if (fd >= 0 && fd < kTrackedFds) g_written[fd].store(true);
}

}  // namespace

namespace plenk::test {

void KillAtFileCall(long n, FileCallMoment moment)
{
    g_counted = 0;
    g_moment = moment;
    g_killAt = n;
}

long FileCallsCounted() { return g_counted.load(); }

void TellKilledFileCallIn(const std::string& file) { std::snprintf(g_tellIn, kPathSize, "%s", file.c_str()); }

void PlaceOnAnotherFileSystem(const std::string& folder)
{
    std::snprintf(g_otherFileSystem, kPathSize, "%s", folder.c_str());
}

}  // namespace plenk::test

// Each goes straight to its system call, so no call of the C library's own is needed.
extern "C" {

int rename(const char* from, const char* to)
{
    if (Crosses(AT_FDCWD, from, AT_FDCWD, to)) return -1;
    const bool killed = Count("rename", AT_FDCWD, from, AT_FDCWD, to);
    return int(Made(killed, syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0)));
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (Crosses(fromDir, from, toDir, to)) return -1;
    const bool killed = Count("renameat", fromDir, from, toDir, to);
    return int(Made(killed, syscall(SYS_renameat2, fromDir, from, toDir, to, 0)));
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    if (Crosses(fromDir, from, toDir, to)) return -1;
    const bool killed = Count("renameat2", fromDir, from, toDir, to);
    return int(Made(killed, syscall(SYS_renameat2, fromDir, from, toDir, to, flags)));
}

int link(const char* from, const char* to)
{
    if (Crosses(AT_FDCWD, from, AT_FDCWD, to)) return -1;
    const bool killed = Count("link", AT_FDCWD, from, AT_FDCWD, to);
    return int(Made(killed, syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0)));
}

int unlink(const char* path)
{
    const bool killed = Count("unlink", AT_FDCWD, path);
    return int(Made(killed, syscall(SYS_unlinkat, AT_FDCWD, path, 0)));
}

int unlinkat(int dir, const char* path, int flags)
{
    const bool killed = Count("unlinkat", dir, path);
    return int(Made(killed, syscall(SYS_unlinkat, dir, path, flags)));
}

int remove(const char* path)
{
    const bool killed = Count("remove", AT_FDCWD, path);
    long result = syscall(SYS_unlinkat, AT_FDCWD, path, 0);
    if (result != 0 && errno == EISDIR) result = syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR);
    return int(Made(killed, result));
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
    bool killed = false;
    if (fd >= 0 && fd < kTrackedFds && g_written[fd].exchange(false)) {
        struct stat st {};
        if (syscall(SYS_fstat, fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (Chosen()) {
                char path[kPathSize];
                PathOf(fd, path);
                killed = Told("close after a write", path);
            }
        }
    }
    return int(Made(killed, syscall(SYS_close, fd)));
}

}  // extern "C"
