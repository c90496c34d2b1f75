#pragma once
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace plenk {

// Calls that workers hand to the window's thread, taken there in order.
class PostedCalls final {
public:
    // Any thread.
    void Add(std::function<void()> call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // The window's thread: every call added so far.
    std::vector<std::function<void()>> Take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_calls, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_calls;
};

}  // namespace plenk
