#pragma once
#include "upload/transfer/UploadProgressView.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace plenk {

// Calls that workers hand to a transfer window's thread, taken there in order.
class PostedCalls final {
public:
    explicit PostedCalls(UploadProgressView& view) : m_view(view) {}

    // Any thread: the call waits for `Run` and the window is woken for it.
    void Post(std::function<void()> call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_view.WakeWindow();
    }
    // The window's thread: every call posted so far, in order, but none once
    // `ended` holds (a call may end the window).
    void Run(const bool& ended)
    {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(m_mutex);
            calls = std::exchange(m_calls, {});
        }
        for (auto& call : calls) {
            if (ended) return;
            call();
        }
    }

private:
    UploadProgressView& m_view;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_calls;
};

}  // namespace plenk
