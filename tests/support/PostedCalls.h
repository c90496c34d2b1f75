#pragma once
// A window's thread for tests of toolkit-free controllers: what a worker
// posts waits here until the test runs it, so a test sees exactly what the
// worker did before its results reached the "window".
#include "core/util/PostToWindow.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace plenk::test {

class PostedCalls final {
public:
    PostToWindow Post()
    {
        return [this](std::function<void()> call) {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
            m_arrived.notify_all();
        };
    }

    // Runs posted calls, one at a time on this thread, until `done` holds;
    // false when it does not within a minute.
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            std::unique_lock lock(m_mutex);
            if (!m_arrived.wait_until(lock, limit, [&] { return !m_calls.empty(); })) return false;
            std::function<void()> call = std::move(m_calls.front());
            m_calls.pop_front();
            lock.unlock();
            call();
        }
        return true;
    }

    // Waits until at least `count` calls wait to be run.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::minutes(1), [&] { return m_calls.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_calls;
};

}  // namespace plenk::test
