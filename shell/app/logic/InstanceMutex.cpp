#include "shell/app/logic/InstanceMutex.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

bool PrepareRuntimeFolder(std::string& folder, std::string& error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        folder = std::string(runtime) + "/PLENKAPP";
    else
        folder = "/tmp/PLENKAPP-" + std::to_string(getuid());

    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    // Another user could have made the folder first in a shared /tmp: never
    // put our socket into a folder we do not own.
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    if (st.st_uid != getuid()) {
        error = folder + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
        error = "cannot restrict " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

Mutex::~Mutex()
{
    if (m_handle >= 0) close(m_handle);
}

bool Mutex::TryCreate(const std::string& lockPath)
{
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
