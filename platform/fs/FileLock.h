#pragma once
#include <chrono>
#include <string>

namespace plenk::platform {

// An exclusive advisory lock (flock) on a lock file, held for the object's
// life. Serialises writers across processes; the lock file itself stays.
// The descriptor is closed on exec, so a started program never inherits it.
// The lock file is made only in its own folder: a link at its name, or
// anything but a regular file, is refused at once (problem() says which).
class FileLock final {
public:
    // Waits as long as another holder keeps it.
    explicit FileLock(const std::string& lockPath);
    // Looks every `pause` while another holder keeps it, for at most `limit`.
    FileLock(const std::string& lockPath, std::chrono::milliseconds pause, std::chrono::milliseconds limit);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return m_fd >= 0; }
    // Not had because another holder kept it to the limit (not because the
    // lock file could not be opened).
    bool heldElsewhere() const { return m_heldElsewhere; }
    // Why the lock file could not be opened or made; empty when it was.
    const std::string& problem() const { return m_problem; }

private:
    int m_fd = -1;
    bool m_heldElsewhere = false;
    std::string m_problem;
};

}  // namespace plenk::platform
