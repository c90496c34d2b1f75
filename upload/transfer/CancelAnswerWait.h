#pragma once
#include "upload/transfer/UploadTypes.h"

#include <atomic>
#include <chrono>

namespace plenk {

// When the user cancelled an upload, and whether the answers to what the
// cancel sends (aborts, cancelUpload) are given up: the cancel waits for them
// for kCancelAnswerWait at most. A commit that went out is never given up.
// Set on the window's thread, read on any.
class CancelAnswerWait final {
public:
    using Clock = std::chrono::steady_clock;

    // The user's cancel; a second one keeps the first moment.
    void Cancelled()
    {
        Clock::rep none = 0;
        m_cancelledAt.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    }
    bool Over() const
    {
        const Clock::rep at = m_cancelledAt.load();
        return at != 0 && Clock::now() - Clock::time_point(Clock::duration(at)) >= kCancelAnswerWait;
    }

private:
    std::atomic<Clock::rep> m_cancelledAt{0};
};

}  // namespace plenk
