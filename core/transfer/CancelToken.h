#pragma once
#include <atomic>

namespace plenk {

// The user's cancel of a running transfer: set from the window's thread,
// read by the transfer's worker. A route clears it when it starts, so a
// cancel confirmed while nothing ran is forgotten.
class CancelToken final {
public:
    void Request() { m_requested = true; }
    void Clear() { m_requested = false; }
    bool requested() const { return m_requested; }
    // For lower layers that watch a plain flag.
    const std::atomic<bool>& flag() const { return m_requested; }

private:
    std::atomic<bool> m_requested{false};
};

}  // namespace plenk
