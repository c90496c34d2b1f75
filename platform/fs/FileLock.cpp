#include "platform/fs/FileLock.h"

#include "platform/fs/FileIo.h"
#include "platform/fs/OwnFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace plenk::platform {
namespace {

int Flock(int fd, int operation)
{
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Opens or makes the lock file in its own folder: never through a link at
// its name, and never anything but a regular file there, so that nothing is
// made elsewhere and nothing is waited on. -1 with `why` set.
int OpenLockFile(const std::string& lockPath, std::string& why)
{
    struct stat found {};
    const int fd = OpenRegularFile(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW, found, 0600);
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat entry {};
    if (error == ELOOP && lstat(lockPath.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
        why = lockPath + " is a link; a lock file is made only in its own folder";
    else if (error == EINVAL && found.st_mode != 0)
        why = lockPath + " is " + FileKindName(found.st_mode) + ", not a regular file";
    else
        why = "cannot open " + lockPath + ": " + std::strerror(error);
    return -1;
}

}  // namespace

FileLock::FileLock(const std::string& lockPath)
{
    m_fd = OpenLockFile(lockPath, m_problem);
    if (m_fd < 0) return;
    if (Flock(m_fd, LOCK_EX) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

FileLock::FileLock(const std::string& lockPath, std::chrono::milliseconds pause, std::chrono::milliseconds limit)
{
    const int fd = OpenLockFile(lockPath, m_problem);
    if (fd < 0) return;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (Flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return;
        }
        if (errno != EWOULDBLOCK) break;
        if (std::chrono::steady_clock::now() >= until) {
            m_heldElsewhere = true;
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    close(fd);
}

FileLock::~FileLock()
{
    if (m_fd >= 0) {
        flock(m_fd, LOCK_UN);
        close(m_fd);
    }
}

}  // namespace plenk::platform
