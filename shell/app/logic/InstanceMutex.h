#pragma once
#include "core/util/RuntimeFolder.h"

#include <string>

namespace plenk {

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
