#include "shell/app/logic/SessionController.h"

#include "core/http/WebProxy.h"
#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/StoredPassword.h"
#include "core/util/AgentVersion.h"
#include "core/util/GuardedWork.h"
#include "core/util/SupportContacts.h"
#include "core/util/Utility.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "core/webservices/WebServiceFrame.h"
#include "core/webservices/WebServices.h"
#include "platform/firewall/FirewallSetup.h"
#include "shell/app/logic/AutoDelete.h"
#include "shell/app/logic/UpdateOffer.h"
#include "shell/app/logic/UpdaterWatch.h"
#include "shell/widgets/MessageBoxKinds.h"

#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace plenk {

namespace {

constexpr char kUnit[] = "SessionController";
// Said to a command that needs the session while the log-in is under way.
constexpr char kLoggingIn[] = "Please Wait, Logging into PLENK...";
constexpr char kSessionExpired[] = "Your PLENK Manager session has expired. Please log in again.";
// Said beside the log-in page when the automatic log-in has no password to send.
constexpr char kUnreadPasswordNotice[] =
    "The automatic log-in was not made: its stored password could not be read (the desktop keyring did not "
    "answer, refused, or stayed locked). Please log in on the log-in page.";
constexpr char kNoKeyringNotice[] =
    "The automatic log-in was not made: the desktop keyring that keeps its password is not there yet. "
    "Please log in on the log-in page.";
constexpr char kNoPasswordNotice[] =
    "The automatic log-in was not made: no password is stored for it. Please log in on the log-in page.";

std::string NoAutoLoginPasswordNotice(const platform::SecretRead& password)
{
    switch (password.Outcome()) {
        case platform::SecretReadOutcome::Failed:
            // The keyring was never asked: what stood in the way is the bus.
            if (password.SessionBusNotReached())
                return "The automatic log-in was not made: its stored password could not be read: " +
                       UnreadPasswordCause(password) + ". Please log in on the log-in page.";
            return kUnreadPasswordNotice;
        case platform::SecretReadOutcome::NoKeyring:
            return kNoKeyringNotice;
        default:
            return kNoPasswordNotice;
    }
}

// The longest that a step needing the connection waits for a password
// still asked of the keyring; then it goes on without it.
constexpr std::chrono::milliseconds kPasswordWait = platform::kKeyringGiveUp;

long long SecondsOf(std::chrono::milliseconds wait) { return std::chrono::ceil<std::chrono::seconds>(wait).count(); }

// Check For Downloads waits for the proxy password the keyring still owes.
std::string ProxyPasswordWaitNotice()
{
    // Its prompt, where it shows one, asks for the unlock itself.
    return "The desktop keyring has not given the proxy password yet. The check for downloads is made once the "
           "keyring has answered, or without the password after " +
           std::to_string(SecondsOf(kPasswordWait)) + " seconds.";
}

// A step that runs at most once, whichever of its callers comes first.
template <class... Args>
std::function<void(Args...)> Once(std::function<void(Args...)> step)
{
    auto pending = std::make_shared<std::function<void(Args...)>>(std::move(step));
    return [pending](Args... args) {
        if (auto run = std::exchange(*pending, nullptr)) run(args...);
    };
}

// The support desk's numbers, shown where a message asks the user to call.
std::string SupportNumbersText()
{
    return std::string(kSupportNorthAmerica) + " in North America or " + kSupportEurope + " in Europe.";
}

}  // namespace

SessionController::SessionController(SessionView& view, AgentSettings& settings, SessionClock& clock, LoginPage& login,
                                     ConfigurationReader& reader)
    : m_view(view), m_settings(settings), m_clock(clock), m_login(login), m_reader(reader)
{
}

void SessionController::NewAgentToken() { m_settings.agent_token = CreateGuidText(); }

// --- The log-in ------------------------------------------------------------

void SessionController::OnStartUp()
{
    m_view.SetTimer(SessionTimer::Inactivity, true);
    ArmLoginWatch();
    if (!m_settings.auto_login_use) return;
    WriteLogDebug("PLENK Manager: OnInitDialog: Attempting Auto Login.", PLENK_LOCATION(kUnit));
    AutoLogin();
}

void SessionController::ArmLoginWatch()
{
    m_loginWatchArmed = true;
    m_view.SetTimer(SessionTimer::LoginWatch, true);
}

void SessionController::DisarmLoginWatch()
{
    m_loginWatchArmed = false;
    m_view.SetTimer(SessionTimer::LoginWatch, false);
}

void SessionController::StartLogin()
{
    m_view.HideWindow();
    m_login.Open({LoginAddress(GetConnectionSettings(), m_settings.agent_token), {}}, true);
    ArmLoginWatch();
}

void SessionController::RenavigateLogin()
{
    if (m_login.IsOpen()) m_login.Open({LoginAddress(GetConnectionSettings(), m_settings.agent_token), {}}, false);
}

void SessionController::AutoLogin()
{
    AutoLoginOnceConnected([this](const PasswordAnswer& logIn) {
        // At the start a person may be at the keyring's prompt: the read waits for it.
        const platform::SecretRead password = AutoLoginPassword(m_settings);
        if (!password.SessionBusNotReached()) return logIn(password);
        // A session bus that has not answered yet (busy with the desktop's own
        // start), or whose connection was lost (a restarted bus), is reached
        // again in the background: the log-in waits for it as an unattended
        // one does, holding nothing, and without an answer it says the bus.
        WriteLogInfo(std::string("PLENK Manager: AutoLogin: the session bus ") +
                         (password.SessionBusSilent() ? "has not answered yet" : "could not be reached yet") +
                         ": the automatic log-in waits for the desktop keyring, for " +
                         std::to_string(SecondsOf(kPasswordWait)) + " seconds at most.",
                     PLENK_LOCATION(kUnit));
        ReadAutoLoginPasswordWithoutWaiting(logIn, password);
    });
}

class SessionController::LogInStep {
public:
    explicit LogInStep(SessionController& session)
        : m_session(session), m_alive(session.m_alive), m_number(++session.m_logInSteps)
    {
        m_session.m_loggingIn = true;
        m_session.m_view.ShowLoggingIn(true);
    }
    ~LogInStep() { End(); }
    LogInStep(const LogInStep&) = delete;
    LogInStep& operator=(const LogInStep&) = delete;

    // Once only. `showEnded` false leaves the tray's display to what the
    // step goes on with (the session's start shows it logged in).
    void End(bool showEnded = true)
    {
        if (!std::exchange(m_underWay, false) || m_alive.expired() || m_session.m_logInSteps != m_number) return;
        m_session.m_loggingIn = false;
        if (showEnded) m_session.m_view.ShowLoggingIn(false);
    }

private:
    SessionController& m_session;
    std::weak_ptr<bool> m_alive;
    const std::uint64_t m_number;
    bool m_underWay = true;
};

std::shared_ptr<SessionController::LogInStep> SessionController::BeginLogInStep()
{
    return std::make_shared<LogInStep>(*this);
}

void SessionController::AutoLoginUnattended()
{
    AutoLoginOnceConnected([this](const PasswordAnswer& logIn) {
        ReadAutoLoginPasswordWithoutWaiting(logIn, platform::SecretRead::Failure());
    });
}

void SessionController::AutoLoginOnceConnected(std::function<void(const PasswordAnswer& logIn)> readPassword)
{
    // A log-in under way: the tray's commands say so meanwhile. Every way out
    // of the waits below ends it, a drop (an ending, another session) too.
    const std::shared_ptr<LogInStep> step = BeginLogInStep();
    const std::function<bool()> wanted = LogInWanted(step);
    const PasswordAnswer logIn = [this, step, wanted](const platform::SecretRead& password) {
        if (!wanted()) return;
        step->End();
        AutoLoginWith(password);
    };
    // The proxy password is asked for first, so that a keyring that answers
    // gives both together; the request itself asks again (AskService, a web
    // window's load) where this wait ended without it.
    AfterConnectionPasswords(wanted, [this, logIn, readPassword = std::move(readPassword)] {
        if (!m_settings.auto_login_password.empty())
            return logIn(platform::SecretRead::Found(m_settings.auto_login_password));
        readPassword(logIn);
    });
}

void SessionController::ReadAutoLoginPasswordWithoutWaiting(const PasswordAnswer& logIn,
                                                            const platform::SecretRead& unanswered)
{
    const auto logInOnce = Once(std::function(logIn));
    StoredAutoLoginPasswordWithoutWaiting(m_settings,
                                          [logInOnce, alive = std::weak_ptr(m_alive)](const auto& password) {
                                              if (!alive.expired()) logInOnce(password);
                                          });
    m_view.RunLater(kPasswordWait, [logInOnce, unanswered] { logInOnce(unanswered); });
}

void SessionController::AutoLoginWith(const platform::SecretRead& password)
{
    // Asked for now, as it is to be sent: without one to send (none stored,
    // or none read) nothing is sent, and the user logs in on the page.
    if (!HasAutoLoginPassword(password)) {
        SayNoAutoLoginPassword(password);
        StartLogin();
        m_view.ShowNotice(NoAutoLoginPasswordNotice(password), kIconError);
        return;
    }
    if (m_settings.service_manager) {
        WriteLogDebug("PLENK Manager: AutoLoginUser: Auto Login Service Manager.", PLENK_LOCATION(kUnit));
        AskService([token = m_settings.agent_token, user = m_settings.auto_login_username,
                    password = *password.Value()](std::string& reply) {
            const WebServiceResult result =
                AuthenticateServiceManager(token, kAgentVersion, "0", user, password, reply);
            // That reply arrives escaped inside its envelope, unlike the configuration call's.
            reply = UnwrapReply(reply);
            return result;
        });
        return;
    }
    m_view.HideWindow();
    bool refused = false;
    const LoginRequest request = AutoLoginRequest(GetConnectionSettings(), m_settings, password, refused);
    // A refused automatic log-in becomes a manual one: the page is shown.
    const bool show = refused || !m_settings.auto_login_use || m_settings.auto_login_silent;
    m_login.Open(request, show);
    ArmLoginWatch();
}

bool SessionController::AfterConnectionPasswords(std::function<bool()> wanted, std::function<void()> step)
{
    const SettingKey& key = SettingKeyOf(&AgentSettings::proxy_pwd);
    // Asked again once the wait is over: an ending or another session drops the step.
    const std::function<void()> run = Once(std::function([wanted = std::move(wanted), step = std::move(step)] {
        if (wanted()) step();
    }));
    // Only a connection that sends the proxy password waits for it.
    const bool waits =
        UsesProxyPassword(GetConnectionSettings()) &&
        ReadUnreadPasswordWithoutWaiting(
            key, m_settings.home_folder,
            [this, &key, run, alive = std::weak_ptr(m_alive)](const std::optional<std::string>& password) {
                if (alive.expired()) return;
                if (password) {
                    SetSettingFromText(m_settings, key, *password);
                    m_view.ApplyConnectionSettings();
                }
                run();
            });
    if (!waits) {
        run();
        return false;
    }
    WriteLogInfo(
        "PLENK Manager: the proxy password is not read yet: what needs the connection waits for the "
        "keyring's answer, for " +
            std::to_string(SecondsOf(kPasswordWait)) + " seconds at most, and nothing waits for a person meanwhile.",
        PLENK_LOCATION(kUnit));
    m_view.RunLater(kPasswordWait, run);
    return true;
}

bool SessionController::SessionGoesOn(const std::string& token) const
{
    return !m_ending && m_loggedIn && !m_exitRequested && m_settings.agent_token == token;
}

std::function<bool()> SessionController::LogInWanted(const std::shared_ptr<LogInStep>& step)
{
    return [this, step, token = m_settings.agent_token] {
        const bool still = !m_ending && !m_loggedIn && m_settings.agent_token == token;
        if (!still) step->End();
        return still;
    };
}

bool SessionController::ReadProxyPasswordForWebWindows(std::function<void(const PasswordOutlook&)> readEnded)
{
    // `readEnded` only once the wait is over: a step that runs at once is no wait.
    auto waits = std::make_shared<bool>(false);
    *waits = AfterConnectionPasswords([] { return true; },
                                      [waits, readEnded = std::move(readEnded)] {
                                          if (*waits)
                                              AskPasswordOutlook(SettingKeyOf(&AgentSettings::proxy_pwd), readEnded);
                                      });
    return *waits;
}

void SessionController::OnLoginWatchTick()
{
    if (!m_loginWatchArmed || !m_login.IsOpen()) return;
    if (m_login.WasDismissed()) {
        // The user closed the log-in window: nothing stays armed until the next log-in.
        WriteLogDebug("PLENK Manager: the log-in window was closed before the log-in.", PLENK_LOCATION(kUnit));
        m_login.Destroy();
        DisarmLoginWatch();
        return;
    }
    if (!m_login.HasClosed()) return;
    m_login.Destroy();
    if (!m_settings.auto_login_use || m_settings.auto_login_silent)
        m_view.ShowPleaseWait("Please Wait, Logging into PLENK...");
    DisarmLoginWatch();
    AskService([token = m_settings.agent_token](std::string& reply) { return GetAgentConfiguration(token, reply); });
}

void SessionController::AskService(std::function<WebServiceResult(std::string&)> call)
{
    // "Logging in" from now on, over the wait for the proxy password too.
    const std::shared_ptr<LogInStep> step = BeginLogInStep();
    AfterConnectionPasswords(LogInWanted(step), [this, call = std::move(call), step, token = m_settings.agent_token] {
        // On a worker: the window keeps painting however long the service takes.
        auto answer = std::make_shared<std::pair<WebServiceResult, std::string>>(Failure, std::string());
        m_view.RunInBackground([call, answer] { answer->first = call(answer->second); },
                               [this, answer, step, token] {
                                   step->End(false);
                                   // A log-in begun afresh meanwhile has a token and an answer of its own.
                                   if (m_settings.agent_token == token) OnLoggedIn(answer->first, answer->second);
                               });
    });
}

void SessionController::FailLogIn(const char* lead)
{
    m_loggedIn = false;
    m_view.HidePleaseWait();
    m_view.ShowLoggingIn(false);
    // Unattended, the next log-in waits, longer after each failure.
    const std::chrono::seconds retryAfter(
        m_settings.auto_login_use ? m_backoff.NextWaitSeconds(PollingIntervalSeconds(m_settings.polling_frequency))
                                  : 0);
    ReturnToLogIn(lead + SupportNumbersText(), retryAfter);
}

void SessionController::OnLoggedIn(WebServiceResult result, const std::string& reply)
{
    if (m_loggedIn) return;
    // An error reply (TOKEN_EXPIRED included) is a failed log-in, never a session without permissions.
    if (result == Failure) return FailLogIn("Connection with PLENK lost. Please contact us at ");
    if (result != Success) return FailLogIn("Authentication Error. Please contact us at ");
    WriteLogInfo("PLENK Manager: DLGAgent: LOGGED IN", PLENK_LOCATION(kUnit));
    m_view.NavigateLandingPage();
    m_loggedIn = true;
    if (!LoadConfiguration(reply)) return FailLogIn("Authentication Error. Please contact us at ");
    m_backoff.Reset();
    m_view.HidePleaseWait();
    CheckAgentUpdate();
}

bool SessionController::LoadConfiguration(const std::string& reply)
{
    AgentConfiguration configuration = m_reader.Read(reply, m_settings);
    if (!configuration.parsed) return false;
    m_configuration = std::move(configuration);
    m_settings.contact_info_xml = BuildContactInfoXml(m_settings);
    m_settings.contact_info_xml_upload = BuildUploadContactInfoXml(m_settings);
    SetFixedSessionFlags(m_settings);
    // The support numbers that the upload and help messages quote.
    m_settings.support_text_north_america = kSupportNorthAmerica;
    m_settings.support_text_europe = kSupportEurope;
    m_view.ApplyConfiguration(m_configuration);
    return true;
}

void SessionController::CheckAgentUpdate()
{
    // The service may hold this call for minutes: the window goes on meanwhile.
    m_offeringUpdate = true;
    auto answer = std::make_shared<int>(0);
    m_view.RunInBackground(
        [answer, token = m_settings.agent_token, contact = m_settings.contact_info_xml] {
            *answer = AgentUpdateAvailable(token, contact, kAgentVersion);
        },
        [this, answer, token = m_settings.agent_token] {
            if (IsOfferingUpdate(token)) OfferAgentUpdate(*answer);
        });
}

bool SessionController::IsOfferingUpdate(const std::string& token) const
{
    return m_offeringUpdate && !m_ending && m_settings.agent_token == token;
}

void SessionController::OfferAgentUpdate(int answer)
{
    const UpdateOfferPlan plan = PlanAgentUpdate(m_settings, answer);
    const std::string token = m_settings.agent_token;
    if (plan.kind == UpdateOfferKind::Question) {
        const bool accepted = m_view.Ask(kUpdateQuestion, kButtonsOkCancelMoreInfo, kIconQuestion);
        // An ending that came meanwhile closed the question: its session is gone.
        if (!IsOfferingUpdate(token)) return;
        if (accepted) return UpdateOrStartSession(plan.dateText);
    } else if (plan.kind == UpdateOfferKind::Forced) {
        m_view.ShowPleaseWait(kForcedUpdateNotice);
        // The notice stays a moment before the updater starts.
        m_view.RunLater(kForcedUpdatePause, [this, token, date = plan.dateText] {
            if (IsOfferingUpdate(token)) UpdateOrStartSession(date);
        });
        return;
    }
    StartSession();
}

void SessionController::UpdateOrStartSession(const std::string& dateText)
{
    const std::string token = m_settings.agent_token;
    if (StartAgentUpdate(m_settings, m_view, dateText)) return EndProgram();
    // The updater did not start and the user was told; an ending meanwhile goes first.
    if (IsOfferingUpdate(token)) StartSession();
}

void SessionController::StartSession()
{
    m_offeringUpdate = false;
    // Outcome reports refused for an expired token go out again, before the
    // session's own, for the same user; sending them is service calls, so off
    // the window's thread.
    if (OutcomeReports().LoggedIn(m_settings.contact_name))
        m_view.RunInBackground([token = m_settings.agent_token,
                                contact = m_settings.contact_info_xml] { OutcomeReports().SendKept(token, contact); },
                               [] {});
    if (m_settings.auto_delete_files) {
        AgentSettings copy = m_settings;
        std::thread([copy] {
            RunGuarded([&] { RunAutoDelete(copy, std::time(nullptr)); }, "The automatic deletion",
                       PLENK_LOCATION(kUnit));
        }).detach();
    }
    if (m_settings.show_plenk_website) OpenPlenkWebBrowser(0, m_settings, -1, {}, m_settings.contact_list_id);
    m_view.ShowSessionPages(!(m_settings.auto_login_use && m_settings.auto_login_silent));
    // Every session counts its idle minutes afresh, so the inactivity log-off
    // also works after a first log-off of the run.
    m_clock.StartSession(m_settings.session_flag_1 ? PollingIntervalSeconds(m_settings.polling_frequency) : 0);
    m_view.SetTimer(SessionTimer::Inactivity, true);
    if (m_settings.session_flag_1) m_view.SetTimer(SessionTimer::Polling, true);
    CheckFirewall();
    m_view.ShowLoggedIn(m_settings.contact_name);
}

void SessionController::CheckFirewall()
{
    namespace firewall = platform::firewall;
    const AgentSettings& s = m_settings;
    if (!firewall::NeedsFirewallSetUp(s.has_permission_82, s.has_permission_80, s.has_permission_78,
                                      s.has_permission_83))
        return;
    // The probe runs ufw and nft, each given seconds: never on the window's thread.
    auto result = std::make_shared<firewall::FirewallSetupResult>(firewall::FirewallSetupResult::NotKnown);
    m_view.RunInBackground(
        [result] {
            *result = firewall::SetUpFirewall(firewall::FirewallProbe(), [](std::string hint) {
                while (!hint.empty() && hint.back() == '\n') hint.pop_back();
                WriteLogInfo("PLENK Manager: " + hint, PLENK_LOCATION(kUnit));
            });
        },
        [this, result, session = s.agent_token] {
            // A later session runs its own probe. A closed port is a failed
            // rule; rules that cannot be read leave the transfer itself to find out.
            if (!m_loggedIn || m_settings.agent_token != session) return;
            if (*result == firewall::FirewallSetupResult::NotManaged) return;
            if (m_settings.has_permission_78 == 1 || m_settings.has_permission_80 == 1) m_view.OfferIncompleteUploads();
        });
}

// --- The log-off -----------------------------------------------------------

std::vector<std::string> SessionController::EndRefusals() const
{
    RunningJobs jobs = m_view.JobsRunning();
    jobs.isAdvertising = m_settings.is_advertising;
    return EndSessionRefusals(jobs);
}

void SessionController::ShowRefusals(const std::vector<std::string>& refusals)
{
    for (const std::string& text : refusals) m_view.Ask(text, kButtonsOk, kIconQuestion);
}

bool SessionController::CanEndSession()
{
    const std::vector<std::string> refusals = EndRefusals();
    ShowRefusals(refusals);
    return refusals.empty();
}

void SessionController::OnLogInOff()
{
    if (m_ending) return;
    // Until the log-in is through there is nothing to log off, nor a second log-in to start.
    if (IsLoggingIn()) return SayLoggingIn();
    if (!m_loggedIn) {
        StartLogin();
        return;
    }
    BeginLogOff();
}

bool SessionController::BeginLogOff()
{
    // A repeated command finds the question already open.
    if (m_askingLogOff) {
        m_view.BringQuestionForward();
        return false;
    }
    // The temporary folders are emptied only once the log-off is certain
    // (exit timer): a refused log-off keeps a running job's files.
    m_askingLogOff = true;
    const bool agreed = m_view.Ask("Are you sure you want to log off?", kButtonsYesNo, kIconQuestion);
    m_askingLogOff = false;
    // An ending that came meanwhile closed the question as No.
    if (!agreed || m_ending || !m_loggedIn) return false;
    if (!m_view.ShowLogOffPopup()) return false;
    WriteLogDebug("-->> LOGOFF CREATE", PLENK_LOCATION(kUnit));
    AgreeEnding();
    m_view.SetTimer(SessionTimer::Exit, true);
    return true;
}

void SessionController::AgreeEnding()
{
    // From here on nothing new starts, so the exit timer's check sees every
    // job that the teardown would end.
    m_ending = true;
    m_view.SetPagesEnabled(false);
    m_view.SetTimer(SessionTimer::Polling, false);
}

void SessionController::OnExit()
{
    if (m_ending) return;
    if (m_loggedIn) {
        // Only an agreed log-off turns into an exit; a declined one leaves
        // the session (and its polling) exactly as it was.
        if (BeginLogOff()) m_exitRequested = true;
        return;
    }
    EndProgram();
}

void SessionController::EndProgram()
{
    // For good: whatever arrives while the pages end is ignored.
    m_ending = true;
    m_offeringUpdate = false;
    m_view.CloseDialogsThen([this] { m_view.EndProgram(); });
}

void SessionController::OnSessionSuperseded()
{
    // A session superseded again while the last one's message is open ends
    // too; its message replaces that one.
    if (m_ending) return;
    m_superseded = true;
    ForceLogOff();
}

void SessionController::OnSessionExpired()
{
    if (m_ending) return;
    m_expired = true;
    ForceLogOff();
}

void SessionController::ForceLogOff()
{
    m_view.HideWindow();
    AgreeEnding();
    m_view.SetTimer(SessionTimer::Exit, true);
}

void SessionController::OnExitTick()
{
    m_view.SetTimer(SessionTimer::Exit, false);
    const std::vector<std::string> refusals = EndRefusals();
    if (!refusals.empty()) {
        m_view.CloseLogOffPopup();
        // Refused: the session goes on, and so do its pages and its polling,
        // also while the refusals are read.
        m_ending = false;
        m_exitRequested = false;
        m_view.SetPagesEnabled(true);
        // A session whose token the service refused polls no more.
        if (m_loggedIn && m_settings.session_flag_1 && !m_superseded && !m_expired)
            m_view.SetTimer(SessionTimer::Polling, true);
        ShowRefusals(refusals);
        return;
    }
    EndSession();
}

void SessionController::OnInactivityTick()
{
    if (m_ending || !m_loggedIn || !m_clock.InactivityTick()) return;
    const bool canEnd = CanEndSession();
    WriteLogDebug("PLENK Manager: Inactive Timer: Timer has been triggered, manager has been inactive for " +
                      std::to_string(m_clock.IdleMinutes()) + " minute(s).",
                  PLENK_LOCATION(kUnit));
    if (!canEnd) {
        m_clock.ResetIdle();
        return;
    }
    AgreeEnding();
    EndSession();
}

void SessionController::EndSession()
{
    // One sequence for every ending; a log-in's update offer ends with it.
    m_offeringUpdate = false;
    m_view.HidePleaseWait();
    m_view.SetTimer(SessionTimer::Inactivity, false);
    m_view.SetTimer(SessionTimer::Polling, false);
    m_clock.ResetIdle();
    m_loggedIn = false;
    m_view.ShowLoggedOff();
    // The pages' open dialogs close first; the log-off pop-up stays while
    // the pages end their workers.
    m_view.CloseDialogsThen([this] {
        // It waits for no updater: none of this home places files while this
        // program holds the home's in-use lock.
        CleanUpHomeTempFolders(m_settings.home_folder);
        if (m_exitRequested) {
            EndProgram();
            return;
        }
        // An expired session is renewed by the automatic log-in when it is
        // set, without a word; nobody logged in elsewhere.
        const bool renew = m_expired && !m_superseded && m_settings.auto_login_use;
        std::string notice;
        if (m_superseded)
            notice = std::string(
                         "Your PLENK Manager has been logged in from another location. If you have any "
                         "questions contact PLENK Customer Support for assistance: ") +
                     kSupportMail + " / " + kSupportNorthAmerica + ".";
        else if (m_expired && !renew)
            notice = kSessionExpired;
        m_superseded = false;
        m_expired = false;
        ReturnToLogIn(notice, {}, renew);
        m_view.CloseLogOffPopup();
    });
}

void SessionController::ReturnToLogIn(const std::string& notice, std::chrono::seconds retryAfter, bool automatic)
{
    // The pages' ends run events: a log-off or exit arriving meanwhile is
    // ignored. The notice comes with the new log-in page and holds nothing.
    m_ending = true;
    m_view.CloseDialogsThen([this, notice, retryAfter, automatic] {
        m_login.Destroy();
        m_view.DestroyChildDialogs();
        m_loggedIn = false;
        NewAgentToken();
        m_view.CreateChildDialogs();
        if (retryAfter.count() > 0)
            StartLoginLater(retryAfter);
        else if (!automatic)
            StartLogin();
        m_view.ShowLogInLayout();
        m_ending = false;
        // Once the ending is over: the log-in asks after its waits whether it is still wanted.
        if (automatic && retryAfter.count() == 0) AutoLoginUnattended();
        if (!notice.empty()) m_view.ShowNotice(notice, kIconError);
    });
}

void SessionController::StartLoginLater(std::chrono::seconds wait)
{
    m_view.HideWindow();
    m_view.RunLater(wait, [this, token = m_settings.agent_token] {
        // A log-in the user began meanwhile, or an ending, goes first.
        if (m_ending || m_loggedIn || IsLoggingIn() || m_login.IsOpen() || m_settings.agent_token != token) return;
        StartLogin();
    });
}

void SessionController::OnPollingTick()
{
    if (m_ending || !m_loggedIn || m_exitRequested || m_clock.PollingInterval() == 0) return;
    m_view.RefreshDownloadErrors();
    if (!m_clock.PollingTick()) return;
    WriteLogDebug("PLENK Manager: Polling Timer: Timer has been triggered. Setting Inactive Timer to: " +
                      std::to_string(m_clock.IdleMinutes()) +
                      " and Polling frequency to: " + std::to_string(m_clock.PollingSeconds()),
                  PLENK_LOCATION(kUnit));
    AfterConnectionPasswords([this, token = m_settings.agent_token] { return SessionGoesOn(token); },
                             [this] { m_view.RunScheduledDownloadCheck(); });
}

// --- Commands --------------------------------------------------------------

void SessionController::SayLoggingIn() { m_view.ShowNotice(kLoggingIn, kIconInformation); }

// Until the log-in's update offer is through, the session has not begun:
// the command is answered, and nothing starts.
void SessionController::OnCheckForDownloads()
{
    if (m_ending) return;
    if (IsLoggingIn()) return SayLoggingIn();
    if (m_loggedIn) {
        if (AfterConnectionPasswords([this, token = m_settings.agent_token] { return SessionGoesOn(token); },
                                     [this] { m_view.CheckForDownloads(); }))
            m_view.ShowNotice(ProxyPasswordWaitNotice(), kIconInformation);
        return;
    }
    if (m_view.Ask("You need to be logged in to Check For Downloads\nWould you like to log in now?", kButtonsYesNo,
                   kIconQuestion))
        OnOpenManager();
}

void SessionController::OnOpenManager()
{
    if (m_ending) return;
    if (IsLoggingIn()) return SayLoggingIn();
    if (!m_loggedIn) {
        StartLogin();
        return;
    }
    m_view.ShowManager();
}

void SessionController::OnOpenWebSite()
{
    OpenPlenkWebBrowser(m_loggedIn ? 0 : 1, m_settings, -1, {}, m_settings.contact_list_id);
}

}  // namespace plenk
