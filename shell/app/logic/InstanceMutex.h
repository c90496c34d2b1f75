#pragma once
#include <string>

namespace plenk {

// Where the per-user folder that holds the instance lock and the local
// socket can be.
struct RuntimePlaces {
    std::string runtimeDir;          // $XDG_RUNTIME_DIR; empty when unset
    std::string sharedTmp = "/tmp";  // shared by every user
    std::string userHome;            // the user's home folder, for the fallback
};
RuntimePlaces DefaultRuntimePlaces();

// The per-user folder: <runtimeDir>/PLENKAPP, else <sharedTmp>/PLENKAPP-<uid>.
// Another user can make that name first in the shared folder: then (and
// whenever it is not ours) <userHome>/.cache/PLENKAPP-runtime is used, which
// nobody else can take. Each is created 0700; an existing one must be a real
// folder (no symbolic link) owned by this user, its mode is tightened to 0700.
// False, with `error` set, when no place is usable.
bool PrepareRuntimeFolder(const RuntimePlaces& places, std::string& folder, std::string& error);
bool PrepareRuntimeFolder(std::string& folder, std::string& error);

// The single-instance mutex: an exclusive, non-blocking flock on a lock file,
// held until the object ends (or the process ends, whichever comes first).
class Mutex final {
public:
    Mutex() = default;
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // True when this process now owns the lock; false when another process
    // holds it or the lock file cannot be opened.
    bool TryCreate(const std::string& lockPath);
    bool IsHeld() const { return m_handle >= 0; }

private:
    int m_handle = -1;
};

}  // namespace plenk
