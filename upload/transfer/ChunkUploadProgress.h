#pragma once
#include <atomic>
#include <mutex>
#include <string>

namespace plenk {

// What the chunk uploader and the window's progress poll share: the percent
// of the current file's chunks done, the rate text and the cancel hand-over
// (set by the window, cleared by the uploader when it acts on it).
class ChunkUploadProgress final {
public:
    void Reset()
    {
        percent = 0;
        cancel = false;
        SetRateText({});
    }
    void SetRateText(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_rateText = std::move(text);
    }
    std::string RateText() const
    {
        std::lock_guard lock(m_mutex);
        return m_rateText;
    }

    std::atomic<int> percent{0};
    std::atomic<bool> cancel{false};

private:
    mutable std::mutex m_mutex;
    std::string m_rateText;
};

}  // namespace plenk
