/*
 * Tells in one sentence why a file cannot be put at an output path, either before the write or
 * after it has failed. The checks go from the name to what already stands there to its folder; the
 * first problem found is returned, and an empty string means none was found. The failure texts run
 * the same checks again and use the system error only when these find nothing. Nothing is created
 * or changed on disk, so an answer holds only for the moment it was made.
 */
#include "watermark/QelDll/QelOutputPath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The folder the copy is created in and renamed from.
std::string FolderOf(const std::string& path)
{
    // "out/a.wav" gives "out" and "a.wav" gives "."; "/a.wav" needs its own case because cutting
    // at position 0 would leave an empty folder name.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string KindOf(mode_t mode)
{
    return S_ISLNK(mode)                    ? "a symbolic link"
           : S_ISFIFO(mode)                 ? "a FIFO"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
           : S_ISDIR(mode)                  ? "a folder"
           : S_ISSOCK(mode)                 ? "a socket"
                                            : "some other kind of file";
}

// Why no new file can be made in `folder`, or empty. The check is the
// kernel's own for this process (so a root run passes where root may write).
std::string FolderProblem(const std::string& path, const std::string& folder)
{
    const std::string where = "the output " + path + " is in " + folder + ", ";
    struct stat st {};
    // Follows links, so a link to a folder counts as that folder.
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return where + "no such folder";
        if (errno == ENOTDIR) return where + "which is not a folder";
        return where + "which cannot be reached (" + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(st.st_mode)) return where + "which is not a folder";
    // Making or renaming an entry needs both write and search permission on the folder. AT_EACCESS
    // tests the effective ids, which are the ones that count when the file is created.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return where + "on a read-only file system";
        if (errno == EACCES || errno == EPERM) return where + "which is not writable";
        return where + "which cannot be written (" + std::strerror(errno) + ")";
    }
    return {};
}

}  // namespace

std::string OutputPathProblem(const std::string& path)
{
    if (path.empty()) return "the output path is empty, not a file name";
    if (path.back() == '/') return "the output " + path + " ends in \"/\", not a file name";
    struct stat st {};
    // lstat looks at the link itself; stat would report its target and let a link to a regular
    // file pass.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return "the output " + path + " is " + KindOf(st.st_mode) + ", not a regular file";
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return "cannot check the output " + path + ": " + std::strerror(errno);
    }
    // A missing file and a missing folder both arrive here, and the folder check tells them apart.
    return FolderProblem(path, FolderOf(path));
}

std::string OutputFailureText(const std::string& path, int error, long long neededBytes)
{
    // `error` is a copy, so the system calls made here may change errno without losing the reason.
    if (std::string problem = OutputPathProblem(path); !problem.empty()) return problem;
    const std::string failed = "cannot write the output " + path + ": ";
    const std::string folder = FolderOf(path);
    struct statvfs disk {};
    if (error != ENOSPC || statvfs(folder.c_str(), &disk) != 0) return failed + std::strerror(error);
    // Some file systems count no inodes at all (0 of 0).
    if (disk.f_files > 0 && disk.f_ffree == 0) return failed + "no free inodes on the file system of " + folder;
    // Free blocks for unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
    // 4096000.
    const auto free = static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize);
    std::string text = failed + "no space left on the device, the file system of " + folder + " has " +
                       std::to_string(free) + " bytes free";
    // An unknown need of 0 never adds this clause, as free is not below 0.
    if (free < neededBytes) text += ", fewer than the copy needs (" + std::to_string(neededBytes) + ")";
    return text;
}

std::string MarkedCopyFailureText(const std::string& input, const std::string& output, int error)
{
    // The marked copy is about as large as its input.
    struct stat st {};
    const long long needed = stat(input.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    return OutputFailureText(output, error, needed);
}
