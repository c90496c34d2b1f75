#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plenk::platform {

// An auto-reset event: Set wakes one wait, which clears it again.
class AutoResetEvent final {
public:
    void Set();
    void Reset();
    // True when the event was set within `timeout` (and is now clear again).
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_set = false;
};

}  // namespace plenk::platform
