/*
 * The flag outlives the notify, so a Set with nobody waiting lets the next WaitFor return at once;
 * several such Sets count as one.
 */
#include "platform/sync/AutoResetEvent.h"

namespace plenk::platform {

void AutoResetEvent::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_signal.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_signal.wait_for(lock, timeout, [this] { return m_set; })) return false;
    // Cleared under the same lock, so two waiters cannot both take one Set.
    m_set = false;
    return true;
}

}  // namespace plenk::platform
