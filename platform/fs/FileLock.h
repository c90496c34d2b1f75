#pragma once
#include <string>

namespace plenk::platform {

// An exclusive advisory lock (flock) on a lock file, held for the object's
// life. Serialises writers across processes; the lock file itself stays.
class FileLock final {
public:
    explicit FileLock(const std::string& lockPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace plenk::platform
