/*
 * Drives an upload controller without a real window, by polling on the calling thread and passing
 * on wake-ups and timer ticks.
 */
#include "tests/upload/transfer/AsperaRecordingView.h"

#include <chrono>
#include <thread>

namespace plenk::test {

std::vector<std::string> AsperaRecordingView::EventsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const auto& event : events)
        if (event.rfind(prefix, 0) == 0) found.push_back(event);
    return found;
}

int RunAsperaLoop(AsperaUploadProgress& progress, AsperaRecordingView& view,
                  const std::function<void(AsperaUploadProgress&)>& whileRunning, int tickMs, int seconds)
{
    for (int i = 0; i < seconds * 1000 / tickMs && view.result == AsperaRecordingView::kNoResult; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
        // The flag is cleared before the posted work runs, so a wake-up that arrives meanwhile is
        // kept for the next tick.
        if (view.woken.exchange(false)) progress.RunPosted();
        if (whileRunning) whileRunning(progress);
        // Iterates over a copy, because a handler may start or stop timers.
        for (int id : std::set<int>(view.timers))
            if (view.result == AsperaRecordingView::kNoResult) progress.OnTimer(id);
    }
    return view.result;
}

}  // namespace plenk::test
