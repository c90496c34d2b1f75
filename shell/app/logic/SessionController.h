#pragma once
#include "core/settings/StoredPassword.h"
#include "core/webservices/WebServiceResult.h"
#include "shell/app/logic/AgentConfiguration.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/logic/SessionRules.h"
#include "shell/app/logic/SessionView.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plenk {

// The session behind the main window: the log-in and its answer, the user's
// log-off and exit, the forced log-off of a superseded session and the idle
// one, and the timers that drive them. No toolkit: the window is the view,
// its timers call the `On...Tick` inputs, and every call comes on the
// window's thread. Every ending (the exit timer's log-off or exit, the
// forced one and the idle one) runs the one sequence `EndSession` once
// `CanEndSession` allowed it; from its agreement to its end nothing new
// starts and a second log-off or exit is ignored. An ending closes the
// windows' open dialogs first and ends the pages only once those have
// returned. Its messages wait for nobody: the next session starts beside
// them. The log-in's service calls (the configuration, then the update check)
// run on workers; the first answer is `OnLoggedIn`, and an answer that
// arrives once its log-in has ended does nothing. Automatic log-ins that
// fail one after another wait longer each time before the next.
class SessionController final {
public:
    SessionController(SessionView& view, AgentSettings& settings, SessionClock& clock, LoginPage& login,
                      ConfigurationReader& reader);
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // The start-up's part: the inactivity timer, the log-in watch and, when
    // set, the automatic log-in.
    void OnStartUp();

    // The log-in.
    void StartLogin();
    // The start-up's automatic log-in, once the connection's passwords the
    // load could not have are read again: its password is read as the
    // start-up reads (an ending ends that wait), or, while the session bus
    // has not answered, without waiting, as an unattended log-in's.
    void AutoLogin();
    // An open log-in page follows a changed connection.
    void RenavigateLogin();
    void OnLoginWatchTick();
    void OnLoggedIn(WebServiceResult result, const std::string& reply);

    // The log-off and the exit.
    void OnLogInOff();
    void OnExit();
    void OnSessionSuperseded();
    // The service refused the session's token in the middle of a delivery:
    // the session ends as a superseded one does, then the automatic log-in
    // renews it, or the log-in page says that the session expired.
    void OnSessionExpired();
    void OnExitTick();
    void OnInactivityTick();
    void OnPollingTick();
    // False while a job runs; each refusal is shown.
    bool CanEndSession();

    // Commands that depend on the session.
    void OnCheckForDownloads();
    void OnOpenManager();
    void OnOpenWebSite();

    void NewAgentToken();

    // A web window's load while the proxy password is one the load of the
    // settings could not have: it is read again (the one read every waiting
    // path shares), holding nothing. True when the read is under way:
    // `readEnded` then runs later, once it has ended or `kPasswordWait` has
    // passed, with where the password stands now (had, may still come, or
    // none can come). False when none is owed: the page loads with the
    // settings as they stand.
    bool ReadProxyPasswordForWebWindows(std::function<void(const PasswordOutlook&)> readEnded);

    bool IsLoggedIn() const { return m_loggedIn; }
    bool IsLoginWatchArmed() const { return m_loginWatchArmed; }
    // From the log-in's service call to the session's start (or the
    // program's end for an update, the failure, or an ending).
    bool IsLoggingIn() const { return m_loggingIn || m_offeringUpdate; }
    bool IsExitRequested() const { return m_exitRequested; }
    // An ending is agreed or under way: nothing new starts, and the
    // session's inputs are ignored until it is refused or done.
    bool IsEnding() const { return m_ending; }
    const AgentConfiguration& Configuration() const { return m_configuration; }

private:
    // Runs `step` once the connection's passwords that the load could not
    // have are read again: at once when none is owed or used (no proxy, or
    // a proxy without a user), else once the keyring has answered or,
    // without them, once `kPasswordWait` has passed. Nothing waits for a
    // person meanwhile, and `step` runs only while `wanted` still holds.
    // True when it waits.
    bool AfterConnectionPasswords(std::function<bool()> wanted, std::function<void()> step);
    // The session that this token began is still on: no ending, logged in.
    bool SessionGoesOn(const std::string& token) const;
    // The automatic log-in of a renewed session: its passwords are asked
    // for without waiting for a person at the keyring.
    void AutoLoginUnattended();
    using PasswordAnswer = std::function<void(const platform::SecretRead&)>;
    // An automatic log-in, made once the connection's passwords are read
    // again (AfterConnectionPasswords): `readPassword` gives the log-in's own
    // password to the log-in it is handed, at once or later. Its request
    // reads the proxy password again where that wait ended without it.
    void AutoLoginOnceConnected(std::function<void(const PasswordAnswer& logIn)> readPassword);
    // The log-in's password without waiting for a person at the keyring,
    // or `unanswered` once `kPasswordWait` has passed.
    void ReadAutoLoginPasswordWithoutWaiting(const PasswordAnswer& logIn, const platform::SecretRead& unanswered);
    void AutoLoginWith(const platform::SecretRead& password);
    void ArmLoginWatch();
    void DisarmLoginWatch();
    // "Logging in" for one step of a log-in (BeginLogInStep).
    class LogInStep;
    // Sets "logging in" (IsLoggingIn, the tray) until the step that holds
    // the returned guard ends, by whichever way: it goes on, it is dropped as
    // no longer wanted, or it is never called and its guard goes. A later
    // step's "logging in" is not cleared by an earlier one's end.
    std::shared_ptr<LogInStep> BeginLogInStep();
    // Whether the log-in of `step`, begun with the token now in force, is
    // still wanted (no ending, no session yet, no log-in begun afresh); a
    // drop ends its step.
    std::function<bool()> LogInWanted(const std::shared_ptr<LogInStep>& step);
    // Runs the log-in's service call on a worker, once the proxy password is
    // read again where the load could not have it (AfterConnectionPasswords);
    // its answer goes to `OnLoggedIn`.
    void AskService(std::function<WebServiceResult(std::string&)> call);
    void FailLogIn(const char* lead);
    // The forced log-off of a superseded or expired session: no question.
    void ForceLogOff();
    // A command that needs the session while the log-in is under way.
    void SayLoggingIn();
    bool LoadConfiguration(const std::string& reply);
    // The update check of a log-in, on a worker; then the offer and the session.
    void CheckAgentUpdate();
    void OfferAgentUpdate(int answer);
    void UpdateOrStartSession(const std::string& dateText);
    // The update check of the log-in with this token still leads to its session.
    bool IsOfferingUpdate(const std::string& token) const;
    void StartSession();
    void CheckFirewall();
    bool BeginLogOff();  // the question, the pop-up and the exit timer
    void AgreeEnding();
    std::vector<std::string> EndRefusals() const;
    void ShowRefusals(const std::vector<std::string>& refusals);
    void EndSession();
    void EndProgram();
    // The pages anew and the log-in page, then `notice` when there is one.
    // With `retryAfter`, the log-in page comes only once that has passed.
    // With `automatic`, the automatic log-in runs in place of the page.
    void ReturnToLogIn(const std::string& notice = {}, std::chrono::seconds retryAfter = {}, bool automatic = false);
    void StartLoginLater(std::chrono::seconds wait);

    SessionView& m_view;
    AgentSettings& m_settings;
    SessionClock& m_clock;
    LoginPage& m_login;
    ConfigurationReader& m_reader;
    AgentConfiguration m_configuration;
    bool m_loggedIn = false;
    bool m_loginWatchArmed = false;
    bool m_loggingIn = false;
    std::uint64_t m_logInSteps = 0;  // the log-in steps begun; the last one's end clears m_loggingIn
    bool m_offeringUpdate = false;   // the update check runs, or its question or notice is up
    bool m_exitRequested = false;
    bool m_superseded = false;
    bool m_expired = false;  // the ending comes from a token refused mid-delivery
    bool m_ending = false;
    bool m_askingLogOff = false;  // one log-off question at a time
    LogInBackoff m_backoff;
    // A keyring's answer that comes once the controller is gone does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace plenk
