#pragma once
#include <string>

namespace plenk {

// What the processing worker tells the download window about the item it
// works on. Called on the worker's thread (progress also on the watermark
// engine's thread): an implementation re-posts to its own thread.
class ProcessingObserver {
public:
    virtual ~ProcessingObserver() = default;

    // The item's state word changed (3, 5, 7, and 4 at the end of every run).
    virtual void OnItemState(int row, int state) = 0;
    // The text and the bar (0 to 100) of the item's progress-list row.
    virtual void SetProgressText(int row, const std::string& text) = 0;
    virtual void SetProgressPos(int row, int value) = 0;
    // The moving bar while a long step without progress runs.
    virtual void StartProcessingAnimation() = 0;
    virtual void StopProcessingAnimation() = 0;
    // The completion notice, text ready to show ("Download Compete:\n...").
    virtual void ShowDownloadCompleteBalloon(const std::string& text) = 0;
    // A notice the user must read after the item's row has gone (the window
    // deletes its rows once the cycle ends): a file left where the user does
    // not expect it, or a side file not placed. Text ready to show; shown
    // whatever the completion alerts are set to.
    virtual void ShowWarningBalloon(const std::string& text) = 0;
    // The worker's run is over (`ItemProcessor::Running` is false already).
    virtual void OnRunEnded() {}
    // The service refused the session's token: the item waits for the next
    // log-in, which the session must bring about.
    virtual void OnSessionExpired() {}
    // An outcome report was refused for an expired token: it goes out again
    // at the next check, and the token may well still work.
    virtual void OnReportRefused() {}
};

}  // namespace plenk
