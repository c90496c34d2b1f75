#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace plenk::diag {

// The end of a run asked from another thread (its window closes), seen by
// every wait of the run.
class RunStop final {
public:
    void Request();
    bool Requested() const;
    // Waits up to `pause`, or until the stop.
    void Pause(std::chrono::milliseconds pause) const;

private:
    friend class CheckDeadline;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_requested = false;
};

// The overall deadline of the check under way. When it passes, or the run
// is stopped, `onEnd` runs once on a watch thread, so that it can cut the
// check's connection and a blocking receive returns at once.
class CheckDeadline final {
public:
    CheckDeadline(const RunStop& stop, std::function<void()> onEnd);
    ~CheckDeadline();
    CheckDeadline(const CheckDeadline&) = delete;
    CheckDeadline& operator=(const CheckDeadline&) = delete;

    // A check begins: its deadline is `limit` from now.
    void Start(std::chrono::milliseconds limit);
    // Time left until the deadline (unbounded before the first check); 0
    // once it passed or the run was stopped.
    std::chrono::milliseconds Left() const;

private:
    void Watch();

    const RunStop& m_stop;
    std::function<void()> m_onEnd;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    bool m_armed = false;  // these two under m_stop's mutex
    bool m_quit = false;
    std::thread m_watch;
};

}  // namespace plenk::diag
