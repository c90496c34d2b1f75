/*
 * Lets a watch thread end a blocking check from outside. RunStop and CheckDeadline share RunStop's
 * mutex and condition variable, so a stop, a new deadline and the destructor's quit wake the same
 * wait. Start arms the watch; Watch fires onEnd and stays disarmed until the next Start.
 */
#include "diagnostic/logic/CheckDeadline.h"

#include <algorithm>

namespace plenk::diag {

using Clock = std::chrono::steady_clock;

void RunStop::Request()
{
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    m_changed.notify_all();
}

bool RunStop::Requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

void RunStop::Pause(std::chrono::milliseconds pause) const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, pause, [this] { return m_requested; });
}

CheckDeadline::CheckDeadline(const RunStop& stop, std::function<void()> onEnd)
    : m_stop(stop), m_onEnd(std::move(onEnd)), m_watch([this] { Watch(); })
{
}

CheckDeadline::~CheckDeadline()
{
    {
        std::lock_guard lock(m_stop.m_mutex);
        m_quit = true;
    }
    m_stop.m_changed.notify_all();
    m_watch.join();
}

void CheckDeadline::Start(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_stop.m_mutex);
        m_deadline = Clock::now() + limit;
        m_armed = true;
    }
    m_stop.m_changed.notify_all();
}

std::chrono::milliseconds CheckDeadline::Left() const
{
    std::lock_guard lock(m_stop.m_mutex);
    if (m_stop.m_requested) return std::chrono::milliseconds(0);
    if (m_deadline == Clock::time_point::max()) return std::chrono::milliseconds::max();
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()),
                    std::chrono::milliseconds(0));
}

void CheckDeadline::Watch()
{
    std::unique_lock lock(m_stop.m_mutex);
    // A stop stays set, so a check started after it is due at once.
    const auto due = [this] { return m_armed && (m_stop.m_requested || Clock::now() >= m_deadline); };
    for (;;) {
        if (m_armed)
            m_stop.m_changed.wait_until(lock, m_deadline, [&] { return m_quit || due(); });
        else
            m_stop.m_changed.wait(lock, [this] { return m_quit || m_armed; });
        if (m_quit) return;
        // Start may have moved the deadline during the wait; then the wait begins again.
        if (!due()) continue;
        m_armed = false;
        // onEnd runs unlocked, so it may take other locks while Left and Request go on working.
        lock.unlock();
        m_onEnd();
        lock.lock();
    }
}

}  // namespace plenk::diag
