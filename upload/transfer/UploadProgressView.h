#pragma once
#include <string>

namespace plenk {

// What the upload transfer window shows, as its controller drives it. Every
// call but `WakeWindow` comes on the window's thread.
class UploadProgressView {
public:
    virtual ~UploadProgressView() = default;

    virtual void SetCaption(const std::string& text) = 0;
    virtual void SetCurrentFileLabel(const std::string& text) = 0;
    virtual void SetFileBar(int position, const std::string& text) = 0;
    virtual void SetOverallBar(int position, const std::string& text) = 0;
    virtual void SetTimeText(const std::string& text) = 0;
    virtual void SetRateText(const std::string& text) = 0;

    // A list row with its bar at 0.
    virtual void InsertRow(int row, const std::string& text) = 0;
    virtual void SetRowText(int row, const std::string& text) = 0;
    virtual void SetRowBar(int row, int position) = 0;
    virtual void DeleteAllRows() = 0;
    virtual void EnableCancel(bool enabled) = 0;

    // The window's timers: each tick comes back as `UploadProgress::OnTimer(id)`.
    virtual void StartTimer(int id, int periodMs) = 0;
    virtual void StopTimer(int id) = 0;

    virtual void StartTrayAnimation() = 0;
    virtual void SetTrayTooltip(const std::string& text) = 0;
    // The still icon and "PLENK Manager - Logged In".
    virtual void RestoreTrayIcon() = 0;
    virtual void ShowBalloon(const std::string& text) = 0;

    // The cancel question (OK/Cancel): true on OK.
    virtual bool AskCancel(const std::string& question) = 0;
    // The program's message box (OK, error icon); returns once it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // Offered when the upload could not start: ends the window as cancelled.
    virtual void OfferClose() = 0;
    virtual void HideWindow() = 0;
    // Ends the modal loop with `result` after `delayMs`; the timers stop now.
    virtual void EndWindow(int result, int delayMs) = 0;

    // From any thread: calls wait for `UploadProgress::RunPosted` on the window's thread.
    virtual void WakeWindow() = 0;
};

}  // namespace plenk
