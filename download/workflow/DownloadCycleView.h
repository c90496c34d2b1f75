#pragma once
#include <string>

namespace plenk {

// What the download window shows, as the download cycle drives it. Every
// call but `WakeUp` comes on the thread that calls `DownloadCycle::Tick` (the window's).
class DownloadCycleView {
public:
    virtual ~DownloadCycleView() = default;

    // A step of the cycle ended: have `DownloadCycle::Tick` run soon on the
    // view's thread. Called on any thread; must not wait for that thread.
    virtual void WakeUp() = 0;

    virtual void ShowWindow() = 0;  // normally, brought to the front
    virtual void HideWindow() = 0;
    virtual void SetCaption(const std::string& text) = 0;
    // The main bar's position and its text "%d%% Complete".
    virtual void SetBar(int percent) = 0;
    virtual void SetEstimate(const std::string& timeText, const std::string& rateText) = 0;
    virtual void EnableCancel(bool enabled) = 0;

    // Inserts a progress-list row with its bar at 0; the row, or -1.
    virtual int InsertRow(int row, const std::string& text) = 0;
    virtual void SetRowText(int row, const std::string& text) = 0;
    virtual void SetRowBar(int row, int value) = 0;
    virtual void DeleteAllRows() = 0;

    // The "Please Wait" pop-up of the checks.
    virtual void ShowWaitPopup(const std::string& text) = 0;
    virtual void HideWaitPopup() = 0;

    virtual void StartTrayAnimation() = 0;
    virtual void SetTrayTooltip(const std::string& text) = 0;
    // The still icon and "PLENK Manager - Logged In".
    virtual void ResetTrayIcon() = 0;
    // The completion notice, text ready to show.
    virtual void ShowBalloon(const std::string& text) = 0;
    // A notice that outlives the rows (ProcessingObserver::ShowWarningBalloon),
    // beside the completion notice, never replaced by it.
    virtual void ShowWarningBalloon(const std::string& text) = 0;

    // A message with OK (information icon), and a Yes/No question: true on Yes.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;

    // A check found the session superseded; sent once, after the cycle ended.
    virtual void SessionSuperseded() = 0;
    // The service refused the session's token in the middle of a delivery
    // (nobody logged in elsewhere); sent once, after the cycle ended, in
    // place of `SessionSuperseded`.
    virtual void SessionExpired() = 0;
};

}  // namespace plenk
