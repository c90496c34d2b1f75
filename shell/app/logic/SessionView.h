#pragma once
#include "shell/app/logic/AgentConfiguration.h"
#include "shell/app/logic/SessionRules.h"

#include <chrono>
#include <functional>
#include <string>

namespace plenk {

// The main window's timers that the session starts and stops.
enum class SessionTimer { LoginWatch, Inactivity, Polling, Exit };

// What the main window does for the session controller. Every call comes on
// the window's thread.
class SessionView {
public:
    virtual ~SessionView() = default;

    virtual void SetTimer(SessionTimer timer, bool running) = 0;
    // The message box (`MessageBoxKinds.h` buttons and icon): true on OK or Yes.
    virtual bool Ask(const std::string& text, int buttons, int icon) = 0;
    // The question `Ask` shows now comes to the front.
    virtual void BringQuestionForward() = 0;
    // An OK message that waits for nobody: shown, and the session goes on.
    // A later one replaces it.
    virtual void ShowNotice(const std::string& text, int icon) = 0;
    // Runs `work` on a worker and returns at once; `done` runs afterwards on
    // the window's thread, unless the window is gone by then.
    virtual void RunInBackground(std::function<void()> work, std::function<void()> done) = 0;
    // Runs `then` on the window's thread once `delay` has passed, unless the
    // window is gone by then; the window's thread goes on meanwhile.
    virtual void RunLater(std::chrono::milliseconds delay, std::function<void()> then) = 0;

    // The log-in.
    virtual void HideWindow() = 0;
    virtual void ShowPleaseWait(const std::string& text) = 0;
    virtual void HidePleaseWait() = 0;
    virtual void NavigateLandingPage() = 0;
    // The connection values changed (a password read late): the web views' proxy follows.
    virtual void ApplyConnectionSettings() = 0;
    // The configuration of a new session reaches the buttons and the pages.
    virtual void ApplyConfiguration(const AgentConfiguration& configuration) = 0;
    // The tray's session entries, the welcome page, the menu and the bar
    // buttons; the window itself too unless `showWindow` is false.
    virtual void ShowSessionPages(bool showWindow) = 0;
    virtual void ShowLoggedIn(const std::string& name) = 0;
    // The tray shows a log-in under way (its service calls, the update
    // check), or the logged-off entries again once it failed.
    virtual void ShowLoggingIn(bool underWay) = 0;
    // The firewall allows the accelerated route: the release page's
    // incomplete uploads are offered for completion.
    virtual void OfferIncompleteUploads() = 0;

    // The running session.
    virtual RunningJobs JobsRunning() const = 0;
    virtual void RefreshDownloadErrors() = 0;
    virtual void RunScheduledDownloadCheck() = 0;
    virtual void CheckForDownloads() = 0;
    virtual void ShowManager() = 0;  // the window and its running jobs in front
    // The pages and the main menu take the user's clicks, or none while an
    // ending is agreed.
    virtual void SetPagesEnabled(bool enabled) = 0;

    // The log-off and the end.
    // Closes every dialog, message box and file chooser the windows hold
    // open, as Cancel would; `then` runs once each of their loops has
    // returned (at once when none is open), so no window goes under a loop.
    virtual void CloseDialogsThen(std::function<void()> then) = 0;
    virtual bool ShowLogOffPopup() = 0;  // false when it cannot be shown
    virtual void CloseLogOffPopup() = 0;
    virtual void ShowLoggedOff() = 0;
    virtual void DestroyChildDialogs() = 0;
    virtual void CreateChildDialogs() = 0;
    virtual void ShowLogInLayout() = 0;  // buttons off, menu slid in, the log-in page's code
    virtual void EndProgram() = 0;       // pages, tray icon and window gone; the program ends
};

}  // namespace plenk
