/*
 * Holds an exclusive flock for as long as its descriptor stays open.
 */
#include "shell/app/logic/InstanceMutex.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plenk {

Mutex::~Mutex()
{
    if (m_handle >= 0) close(m_handle);
}

bool Mutex::TryCreate(const std::string& lockPath)
{
    // A repeated call stops here: flock on a second descriptor would conflict even within this
    // process.
    if (m_handle >= 0) return true;
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

}  // namespace plenk
