#include "platform/fs/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

}  // namespace

FileLock::FileLock(const std::string& lockPath)
{
    m_fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) return;
    if (Flock(m_fd, LOCK_EX) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

FileLock::FileLock(const std::string& lockPath, std::chrono::milliseconds pause, std::chrono::milliseconds limit)
{
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
