// The session without a window: the log-in against the local service, the
// two log-off endings (exit timer and inactivity) that run one sequence, the
// exit, the forced log-off, failed log-ins, and an agreed ending during
// which nothing starts and a second log-off or exit is ignored.
#include "core/http/HttpComm.h"
#include "core/settings/AgentSettings.h"
#include "core/util/UpdaterHandOver.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "shell/app/logic/SessionController.h"
#include "shell/app/logic/UpdateOffer.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/ServiceFixture.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>

using namespace plenk;
using namespace plenk::test;

namespace {

const std::string kRelease = "You are in the process of creating a release. Please cancel before continuing.";
const std::string kSuperseded =
    "Your PLENK Manager has been logged in from another location. If you have any questions contact PLENK Customer "
    "Support for assistance: support@plenk.test / +1 800 555 0170.";
const std::string kExpired = "Your PLENK Manager session has expired. Please log in again.";
const std::string kLoggingIn = "Please Wait, Logging into PLENK...";
const std::string kNumbers = "+1 800 555 0170 in North America or +44 20 7946 0170 in Europe.";

// The log-off sequence that every ending runs, once the session may end.
const std::vector<std::string> kLogOff = {"HidePleaseWait",     "ShowLoggedOff", "DestroyChildDialogs",
                                          "CreateChildDialogs", "HideWindow",    "ShowLogInLayout",
                                          "CloseLogOffPopup"};

// Keeps what the controller asks of the window, in order. Background work
// runs on a thread of its own; its `done` waits for the test's thread, as it
// waits for the window's event loop.
class RecordingSessionView final : public SessionView {
public:
    ~RecordingSessionView() override
    {
        for (std::thread& worker : m_workers) worker.join();
    }

    void SetTimer(SessionTimer timer, bool running) override { timers[int(timer)] = running; }
    bool Ask(const std::string& text, int, int) override
    {
        calls.push_back("Ask: " + text);
        if (whileAsked) std::exchange(whileAsked, nullptr)();
        return answer;
    }
    void BringQuestionForward() override { calls.push_back("BringQuestionForward"); }
    void ShowNotice(const std::string& text, int) override { calls.push_back("Notice: " + text); }
    void CloseDialogsThen(std::function<void()> then) override
    {
        if (!dialogsOpen) return then();
        calls.push_back("CloseDialogs");
        held.push_back(std::move(then));
    }
    // The open dialogs have returned: what waited for them runs.
    void DialogsReturned()
    {
        dialogsOpen = false;
        for (auto& then : std::exchange(held, {})) then();
    }
    void RunInBackground(std::function<void()> work, std::function<void()> done) override
    {
        m_workers.emplace_back([this, work = std::move(work), done = std::move(done)] {
            work();
            std::lock_guard lock(m_mutex);
            m_ended.push_back(done);
        });
    }
    void RunLater(std::chrono::milliseconds delay, std::function<void()> then) override
    {
        calls.push_back("RunLater: " + std::to_string(delay.count()) + " ms");
        later.push_back(std::move(then));
    }
    // The delays asked for have passed: what waited for them runs.
    void DelaysPassed()
    {
        for (auto& then : std::exchange(later, {})) then();
    }
    void HideWindow() override { calls.push_back("HideWindow"); }
    void ShowPleaseWait(const std::string& text) override { calls.push_back("ShowPleaseWait: " + text); }
    void HidePleaseWait() override { calls.push_back("HidePleaseWait"); }
    void NavigateLandingPage() override { calls.push_back("NavigateLandingPage"); }
    void ApplyConfiguration(const AgentConfiguration&) override { calls.push_back("ApplyConfiguration"); }
    void ShowSessionPages(bool showWindow) override
    {
        calls.push_back(showWindow ? "ShowSessionPages, shown" : "ShowSessionPages");
    }
    void ShowLoggedIn(const std::string& name) override
    {
        calls.push_back("ShowLoggedIn: " + name);
        trayLoggingIn = false;
    }
    void ShowLoggingIn(bool underWay) override { trayLoggingIn = underWay; }
    void OfferIncompleteUploads() override { calls.push_back("OfferIncompleteUploads"); }
    RunningJobs JobsRunning() const override { return jobs; }
    void RefreshDownloadErrors() override {}
    void ApplyConnectionSettings() override {}
    void RunScheduledDownloadCheck() override { calls.push_back("RunScheduledDownloadCheck"); }
    void CheckForDownloads() override { calls.push_back("CheckForDownloads"); }
    void ShowManager() override { calls.push_back("ShowManager"); }
    void SetPagesEnabled(bool enabled) override { calls.push_back(enabled ? "PagesEnabled" : "PagesDisabled"); }
    bool ShowLogOffPopup() override
    {
        calls.push_back("ShowLogOffPopup");
        return true;
    }
    void CloseLogOffPopup() override { calls.push_back("CloseLogOffPopup"); }
    void ShowLoggedOff() override
    {
        calls.push_back("ShowLoggedOff");
        trayLoggingIn = false;
    }
    void DestroyChildDialogs() override
    {
        calls.push_back("DestroyChildDialogs");
        if (whilePagesEnd) whilePagesEnd();
    }
    void CreateChildDialogs() override { calls.push_back("CreateChildDialogs"); }
    void ShowLogInLayout() override { calls.push_back("ShowLogInLayout"); }
    void EndProgram() override
    {
        calls.push_back("EndProgram");
        if (whilePagesEnd) whilePagesEnd();
    }

    bool Running(SessionTimer timer) const { return timers[int(timer)]; }
    // Waits up to `limit` for background work to end, then runs the `done`
    // of all that ended; how many ran.
    int RunEnded(std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::vector<std::function<void()>> ended;
        while (ended.empty() && std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(m_mutex);
                ended.swap(m_ended);
            }
            if (ended.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const auto& done : ended) done();
        return int(ended.size());
    }

    std::vector<std::string> calls;
    RunningJobs jobs;
    bool answer = true;
    std::function<void()> whilePagesEnd;  // runs while the pages end (their events run then)
    std::function<void()> whileAsked;     // runs once while the next question is open
    bool dialogsOpen = false;             // a page's dialog runs its loop
    bool trayLoggingIn = false;           // the tray shows a log-in under way
    std::vector<std::function<void()>> held;
    std::vector<std::function<void()>> later;
    bool timers[4] = {};

private:
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_ended;
};

class SessionControllerTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        std::filesystem::create_directories(m_home / "data/tmp");
        m_settings.home_folder = m_home.path();
        m_settings.agent_token = kToken;
        m_settings.last_update_date = "1-1-2026";  // the optional update question is not due
        m_settings.session_flag_1 = 1;
        m_settings.polling_frequency = "5";
    }

    // A log-in whose page closes at once. The reply's permissions need no
    // firewall probe, so no background work runs beside the log-in's own.
    void LogIn()
    {
        ScriptFixture("permissions-78-80");
        m_session.StartLogin();
        m_session.OnLoginWatchTick();
        // Its service calls answer one after the other until the session has begun.
        while (m_session.IsLoggingIn()) ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
        ASSERT_TRUE(m_session.IsLoggedIn());
    }
    void ScriptFixture(const std::string& fixture)
    {
        const nlohmann::json reply = {{"operation", "GetAgentConfiguration"}, {"fixture", fixture}, {"times", 1}};
        HttpPost(m_service.baseUrl() + "/__control/reply", reply.dump());
    }
    void InactiveFor180Minutes()
    {
        for (int minute = 1; minute <= 180; ++minute) m_session.OnInactivityTick();
    }
    std::string TempFile() const { return m_home / "data/tmp/job.tmp"; }

    TempDir m_home;
    AgentSettings m_settings;
    SessionClock m_clock;
    HttpLoginPage m_login;
    WorkerConfigurationReader m_reader;
    RecordingSessionView m_view;
    SessionController m_session{m_view, m_settings, m_clock, m_login, m_reader};
};

TEST_F(SessionControllerTest, ALogInOpensTheSessionAndBothLogOffEndingsRunOneSequence)
{
    std::vector<std::string> withQuestion = {"Ask: Are you sure you want to log off?", "ShowLogOffPopup",
                                             "PagesDisabled"};
    withQuestion.insert(withQuestion.end(), kLogOff.begin(), kLogOff.end());
    std::vector<std::string> idle = {"PagesDisabled"};
    idle.insert(idle.end(), kLogOff.begin(), kLogOff.end());
    const struct {
        const char* ending;
        std::function<void()> run;
        std::vector<std::string> calls;
    } endings[] = {
        {"the user's log-off, at the exit timer",
         [this] {
             m_session.OnLogInOff();
             EXPECT_TRUE(m_view.Running(SessionTimer::Exit));
             EXPECT_FALSE(m_view.Running(SessionTimer::Polling));
             m_session.OnExitTick();
         },
         withQuestion},
        {"the 180th idle minute", [this] { InactiveFor180Minutes(); }, idle},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.ending);
        m_view.calls.clear();
        LogIn();
        EXPECT_EQ(m_view.calls,
                  (std::vector<std::string>{"HideWindow", "ShowPleaseWait: Please Wait, Logging into PLENK...",
                                            "NavigateLandingPage", "ApplyConfiguration", "HidePleaseWait",
                                            "ShowSessionPages, shown", "ShowLoggedIn: Permission Tester"}));
        EXPECT_TRUE(m_view.Running(SessionTimer::Inactivity));
        EXPECT_TRUE(m_view.Running(SessionTimer::Polling));
        EXPECT_FALSE(m_session.IsLoginWatchArmed());
        EXPECT_FALSE(m_settings.contact_info_xml.empty());

        WriteFile(TempFile(), "left over");
        const std::string token = m_settings.agent_token;
        const int openings = m_login.Openings();
        m_view.calls.clear();
        e.run();
        EXPECT_EQ(m_view.calls, e.calls);
        EXPECT_FALSE(m_session.IsLoggedIn());
        EXPECT_FALSE(std::filesystem::exists(TempFile()));
        EXPECT_FALSE(m_view.Running(SessionTimer::Inactivity));
        EXPECT_FALSE(m_view.Running(SessionTimer::Polling));
        EXPECT_EQ(m_clock.IdleMinutes(), 0);
        // Back at a new log-in with a new token.
        EXPECT_NE(m_settings.agent_token, token);
        EXPECT_EQ(m_login.Openings(), openings + 1);
        EXPECT_TRUE(m_session.IsLoginWatchArmed());
    }
}

TEST_F(SessionControllerTest, ARunningJobRefusesBothEndingsAndTheExitEndsTheProgramOnceAllowed)
{
    LogIn();
    WriteFile(TempFile(), "the job's");
    m_view.jobs.releaseUploadRunning = true;
    m_session.OnExit();
    EXPECT_TRUE(m_session.IsExitRequested());
    m_view.calls.clear();
    m_session.OnExitTick();
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"CloseLogOffPopup", "PagesEnabled", "Ask: " + kRelease}));
    EXPECT_FALSE(m_session.IsExitRequested());
    EXPECT_TRUE(m_view.Running(SessionTimer::Polling));

    m_view.calls.clear();
    InactiveFor180Minutes();
    EXPECT_EQ(m_view.calls, std::vector<std::string>{"Ask: " + kRelease});
    EXPECT_EQ(m_clock.IdleMinutes(), 0);
    EXPECT_TRUE(m_session.IsLoggedIn());
    EXPECT_TRUE(std::filesystem::exists(TempFile()));

    // A declined exit changes nothing; an agreed one ends the program after the log-off.
    m_view.jobs = {};
    m_view.answer = false;
    m_session.OnExit();
    EXPECT_FALSE(m_session.IsExitRequested());
    EXPECT_FALSE(m_view.Running(SessionTimer::Exit));
    m_view.answer = true;
    m_session.OnExit();
    m_view.calls.clear();
    m_session.OnExitTick();
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"HidePleaseWait", "ShowLoggedOff", "EndProgram"}));
    EXPECT_FALSE(std::filesystem::exists(TempFile()));
}

TEST_F(SessionControllerTest, ASupersededSessionEndsWithoutAQuestionAndSaysWhyAtTheLogInPage)
{
    LogIn();
    m_view.calls.clear();
    m_session.OnSessionSuperseded();
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"HideWindow", "PagesDisabled"}));
    EXPECT_FALSE(m_view.Running(SessionTimer::Polling));
    EXPECT_TRUE(m_view.Running(SessionTimer::Exit));
    m_session.OnExitTick();
    EXPECT_FALSE(m_session.IsLoggedIn());
    EXPECT_EQ(m_view.calls.back(), "CloseLogOffPopup");
    EXPECT_EQ(m_view.calls.end()[-2], "Notice: " + kSuperseded);
    // Only once: the next log-off is a plain one.
    LogIn();
    m_view.calls.clear();
    InactiveFor180Minutes();
    EXPECT_EQ(m_view.calls[0], "PagesDisabled");
    EXPECT_EQ(std::vector<std::string>(m_view.calls.begin() + 1, m_view.calls.end()), kLogOff);
}

// A token refused in the middle of a delivery ends the session without a
// question, as a superseded one does; nobody logged in elsewhere, so the
// automatic log-in renews the session without a word, or the log-in page
// says that the session expired.
TEST_F(SessionControllerTest, AnExpiredSessionIsRenewedOrSaysItExpiredNeverAnotherLocation)
{
    const struct {
        const char* login;
        bool automatic;
        std::vector<std::string> notices;
    } cases[] = {{"automatic", true, {}}, {"manual", false, {"Notice: " + kExpired}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        m_settings.auto_login_use = c.automatic;
        m_settings.auto_login_username = "ann";
        m_settings.auto_login_password = c.automatic ? "ann-pass" : "";
        LogIn();
        m_view.calls.clear();
        m_session.OnSessionExpired();
        EXPECT_EQ(m_view.calls, (std::vector<std::string>{"HideWindow", "PagesDisabled"}));
        EXPECT_FALSE(m_view.Running(SessionTimer::Polling));
        EXPECT_TRUE(m_view.Running(SessionTimer::Exit));
        // The automatic log-in posts its password over https only.
        pointAt(m_service.host(), m_service.port(), "https");
        m_session.OnExitTick();
        pointAt(m_service.host(), m_service.port());
        EXPECT_FALSE(m_session.IsLoggedIn());
        std::vector<std::string> notices;
        std::copy_if(m_view.calls.begin(), m_view.calls.end(), std::back_inserter(notices),
                     [](const std::string& call) { return call.rfind("Notice: ", 0) == 0; });
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(m_login.Last().post.empty(), !c.automatic) << "the automatic log-in's page";
        EXPECT_TRUE(m_session.IsLoginWatchArmed());
    }
}

// From the closed log-in page to the session's start (the configuration
// call, then the update check) the tray shows the log-in under way, and the
// commands that need the session say so and start nothing: no log-off
// question, no second log-in page.
TEST_F(SessionControllerTest, CommandsWhileTheLogInRunsSayItRunsAndStartNothing)
{
    ScriptFixture("permissions-78-80");
    m_session.StartLogin();
    m_session.OnLoginWatchTick();
    const int openings = m_login.Openings();
    for (const char* step : {"the configuration call", "the update check"}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(m_session.IsLoggingIn());
        EXPECT_TRUE(m_view.trayLoggingIn);
        m_view.calls.clear();
        m_session.OnLogInOff();
        m_session.OnOpenManager();
        m_session.OnCheckForDownloads();
        EXPECT_EQ(m_view.calls, std::vector<std::string>(3, "Notice: " + kLoggingIn));
        EXPECT_EQ(m_login.Openings(), openings);
        ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
    }
    ASSERT_TRUE(m_session.IsLoggedIn());
    EXPECT_FALSE(m_session.IsLoggingIn());
    EXPECT_FALSE(m_view.trayLoggingIn);
}

TEST_F(SessionControllerTest, AFailedLogInGoesBackToTheLogInPageWithANewToken)
{
    const struct {
        const char* fault;
        std::string message;
    } cases[] = {{"token_expired", "Authentication Error. Please contact us at " + kNumbers},
                 {"500", "Connection with PLENK lost. Please contact us at " + kNumbers}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        scriptFault("GetAgentConfiguration", c.fault);
        const std::string token = m_settings.agent_token;
        m_view.calls.clear();
        // An exit arriving while the pages end is ignored: they are ended once.
        m_view.whilePagesEnd = [this] { m_session.OnExit(); };
        m_session.StartLogin();
        m_session.OnLoginWatchTick();
        ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
        m_view.whilePagesEnd = nullptr;
        EXPECT_EQ(std::count(m_view.calls.begin(), m_view.calls.end(), "EndProgram"), 0);
        EXPECT_FALSE(m_session.IsLoggedIn());
        EXPECT_EQ(m_view.calls.end()[-2], "ShowLogInLayout");
        EXPECT_EQ(m_view.calls.back(), "Notice: " + c.message);
        EXPECT_NE(m_settings.agent_token, token);
        EXPECT_TRUE(m_session.IsLoginWatchArmed());
        EXPECT_FALSE(m_view.Running(SessionTimer::Polling));
        EXPECT_FALSE(m_view.trayLoggingIn) << "the tray is logged off again";
    }
    LogIn();
}

// The configuration call runs on a worker, so the window's thread returns at
// once; a reply that trickles in ends at the call's deadline as a lost connection.
TEST_F(SessionControllerTest, ATricklingLogInLeavesTheWindowFreeAndEndsAtItsDeadline)
{
    HttpComm::SetDefaultTimeouts({60000, 30000, 120000, 1500});
    StreamingServer trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 1,
                            std::chrono::milliseconds(200), std::chrono::seconds(8));
    m_session.StartLogin();  // the page from the local service
    pointAt("127.0.0.1", trickle.port());
    const auto start = std::chrono::steady_clock::now();
    m_session.OnLoginWatchTick();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(m_session.IsLoggingIn());
    // The call has its connection; the log-in page that a failure reopens comes from the local service.
    while (trickle.accepted() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pointAt(m_service.host(), m_service.port());
    ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
    // The reply's deadline ended the call while the server still sent (40 bytes in its 8 s).
    EXPECT_LT(trickle.sent(), 40u);
    EXPECT_TRUE(m_log.contains("no whole reply within 1500 ms"));
    HttpComm::SetDefaultTimeouts({});
    EXPECT_FALSE(m_session.IsLoggingIn());
    EXPECT_FALSE(m_session.IsLoggedIn());
    EXPECT_EQ(m_view.calls.back(), "Notice: Connection with PLENK lost. Please contact us at " + kNumbers);
}

// From the agreement to the end of the teardown nothing starts: the exit
// timer's check sees every job the teardown ends. A log-off or exit arriving
// meanwhile (while the pages end, their events run) is ignored.
TEST_F(SessionControllerTest, AnAgreedEndingStartsNothingAndIgnoresASecondEnding)
{
    const auto everyInput = [this] {
        InactiveFor180Minutes();
        m_session.OnPollingTick();
        m_session.OnLogInOff();
        m_session.OnExit();
        m_session.OnCheckForDownloads();
        m_session.OnOpenManager();
        m_session.OnSessionSuperseded();
    };
    LogIn();
    WriteFile(TempFile(), "left over");
    m_session.OnLogInOff();
    EXPECT_TRUE(m_session.IsEnding());
    EXPECT_FALSE(m_view.Running(SessionTimer::Polling));
    EXPECT_EQ(m_view.calls.back(), "PagesDisabled");
    m_view.calls.clear();
    everyInput();
    EXPECT_TRUE(m_view.calls.empty());
    EXPECT_FALSE(m_session.IsExitRequested());
    EXPECT_TRUE(std::filesystem::exists(TempFile()));

    m_view.whilePagesEnd = everyInput;
    m_session.OnExitTick();
    EXPECT_EQ(m_view.calls, kLogOff) << "the teardown once, and no exit";
    EXPECT_FALSE(m_session.IsEnding());
    EXPECT_FALSE(m_session.IsLoggedIn());
    EXPECT_FALSE(std::filesystem::exists(TempFile()));

    // An exit's end likewise; then nothing more is taken in.
    LogIn();
    m_session.OnExit();
    m_view.calls.clear();
    m_session.OnExitTick();
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"HidePleaseWait", "ShowLoggedOff", "EndProgram"}));
    m_view.calls.clear();
    m_session.OnLogInOff();
    EXPECT_TRUE(m_view.calls.empty());
}

// A page's dialog, message box or file chooser, or a wait for a worker, runs
// its own loop: every ending closes them first and ends the pages (or the
// program) only once they have returned. Meanwhile nothing else starts.
TEST_F(SessionControllerTest, AnEndingEndsThePagesOnlyOnceTheirOpenDialogsHaveReturned)
{
    const struct {
        const char* ending;
        std::function<void()> run;
        const char* teardown;
    } endings[] = {
        {"the user's log-off",
         [this] {
             m_session.OnLogInOff();
             m_session.OnExitTick();
         },
         "DestroyChildDialogs"},
        {"an expired session",
         [this] {
             m_session.OnSessionSuperseded();
             m_session.OnExitTick();
         },
         "DestroyChildDialogs"},
        {"the 180th idle minute", [this] { InactiveFor180Minutes(); }, "DestroyChildDialogs"},
        {"the exit",  // last: the program ends
         [this] {
             m_session.OnExit();
             m_session.OnExitTick();
         },
         "EndProgram"},
    };
    const auto count = [this](const char* call) { return std::count(m_view.calls.begin(), m_view.calls.end(), call); };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.ending);
        LogIn();
        m_view.calls.clear();
        m_view.dialogsOpen = true;
        e.run();
        EXPECT_EQ(count("CloseDialogs"), 1);
        EXPECT_EQ(count(e.teardown), 0) << "no page ends under an open dialog";
        EXPECT_TRUE(m_session.IsEnding());
        const std::size_t before = m_view.calls.size();
        m_session.OnLogInOff();
        m_session.OnExit();
        m_session.OnSessionSuperseded();
        m_session.OnPollingTick();
        EXPECT_EQ(m_view.calls.size(), before) << "nothing starts meanwhile";
        m_view.DialogsReturned();
        EXPECT_EQ(count(e.teardown), 1);
        EXPECT_FALSE(m_session.IsLoggedIn());
    }
}

// The message of a superseded session waits for nobody: the next log-in,
// its polling and a second expiry go on while it is open.
TEST_F(SessionControllerTest, TheSupersededMessageHoldsNothingAndASecondExpiryReplacesIt)
{
    LogIn();
    for (int expiry = 1; expiry <= 2; ++expiry) {
        SCOPED_TRACE(expiry);
        m_view.calls.clear();
        m_session.OnSessionSuperseded();
        EXPECT_TRUE(m_view.Running(SessionTimer::Exit)) << "not ignored";
        m_session.OnExitTick();
        EXPECT_EQ(m_view.calls.end()[-2], "Notice: " + kSuperseded);
        EXPECT_EQ(std::count_if(m_view.calls.begin(), m_view.calls.end(),
                                [](const std::string& call) { return call.rfind("Ask", 0) == 0; }),
                  0);
        EXPECT_FALSE(m_session.IsEnding());
        LogIn();
        m_view.calls.clear();
        for (int tick = 1; tick <= 60; ++tick) m_session.OnPollingTick();
        EXPECT_EQ(m_view.calls, std::vector<std::string>{"RunScheduledDownloadCheck"});
    }
}

// A log-off or exit while the log-off question is open brings that question
// forward; no second one opens.
TEST_F(SessionControllerTest, ARepeatedLogOffOrExitBringsTheOpenQuestionForward)
{
    LogIn();
    m_view.calls.clear();
    m_view.whileAsked = [this] {
        m_session.OnExit();
        m_session.OnExit();
        m_session.OnLogInOff();
    };
    m_session.OnLogInOff();
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"Ask: Are you sure you want to log off?", "BringQuestionForward",
                                                      "BringQuestionForward", "BringQuestionForward", "ShowLogOffPopup",
                                                      "PagesDisabled"}));
    EXPECT_FALSE(m_session.IsExitRequested()) << "the open question stays the log-off's";
    m_session.OnExitTick();
    EXPECT_FALSE(m_session.IsLoggedIn());

    // Answered, the question may come again.
    LogIn();
    m_view.calls.clear();
    m_view.answer = false;
    m_session.OnExit();
    m_session.OnExit();
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"Ask: Are you sure you want to log off?",
                                                      "Ask: Are you sure you want to log off?"}));
}

TEST_F(SessionControllerTest, OutcomeReportsRefusedForAnExpiredTokenGoOutAfterTheNextLogIn)
{
    LogIn();
    const std::string expired = m_settings.agent_token;
    m_service.expireToken(expired);
    EXPECT_EQ(OutcomeReports().Report(expired, m_settings.contact_info_xml, {DeliveryOutcome::Failed, 0, 11, 77}),
              TokenExpired);
    m_session.OnLogInOff();
    m_session.OnExitTick();
    ASSERT_FALSE(m_session.IsLoggedIn());
    LogIn();
    ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1) << "sent again on a worker";
    ASSERT_NE(m_settings.agent_token, expired);
    const nlohmann::json reports = m_service.requestsOf("DownloadAsset_Failed");
    ASSERT_EQ(reports.size(), 2u);
    const std::string contact = reports[1]["query"]["contactInfoXML"][0].get<std::string>();
    EXPECT_NE(contact.find("<AgentTokenID>" + m_settings.agent_token + "<"), std::string::npos) << "the new session's";
    EXPECT_EQ(OutcomeReports().KeptCount(), 0u);
}

// The update check's service call runs on a worker: the window's thread
// returns from the configuration's answer at once. Its answer then shows the
// user the same things, in the same order, as ever; the forced update's
// notice stays for a delay the controller asks for, not a sleep.
TEST_F(SessionControllerTest, TheUpdateCheckAnswersOnAWorkerAndTheUserSeesWhatItAsksForInOrder)
{
    const std::vector<std::string> configured = {"HideWindow", "ShowPleaseWait: Please Wait, Logging into PLENK...",
                                                 "NavigateLandingPage", "ApplyConfiguration", "HidePleaseWait"};
    const std::vector<std::string> session = {"ShowSessionPages, shown", "ShowLoggedIn: Permission Tester"};
    const struct {
        const char* response;
        std::vector<std::string> offer;  // then the session
    } answers[] = {
        {"NoUpdate", {}},
        {"AutoUpdate", {"Ask: " + std::string(kUpdateQuestion)}},
        {"ForceUpdate",
         {"ShowPleaseWait: " + std::string(kForcedUpdateNotice), "RunLater: 3000 ms", "HidePleaseWait",
          "Ask: " + std::string(kUpdateFailedQuestion)}},  // no updater here
    };
    m_settings.agent_update_frequency = 0;  // the optional question is due
    m_view.answer = false;                  // Cancel, and No
    for (const auto& a : answers) {
        SCOPED_TRACE(a.response);
        m_service.setReply("AgentUpdateAvailable",
                           std::string("<UpdateAction><Response>") + a.response + "</Response></UpdateAction>", 200,
                           true, 1);
        ScriptFixture("permissions-78-80");
        m_view.calls.clear();
        m_session.StartLogin();
        m_session.OnLoginWatchTick();
        ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
        EXPECT_EQ(m_view.calls, configured) << "nothing waits for the update check";
        EXPECT_TRUE(m_session.IsLoggingIn());
        ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
        m_view.DelaysPassed();
        std::vector<std::string> expected = configured;
        expected.insert(expected.end(), a.offer.begin(), a.offer.end());
        expected.insert(expected.end(), session.begin(), session.end());
        EXPECT_EQ(m_view.calls, expected);
        EXPECT_FALSE(m_session.IsLoggingIn());
        ASSERT_TRUE(m_session.IsLoggedIn());
        m_view.answer = true;
        m_session.OnLogInOff();
        m_session.OnExitTick();
        m_view.answer = false;
    }
}

// An ending while the update check's call is out, or while the forced
// update's notice stays, ends the log-in: the answer, or the delay, that
// comes afterwards does nothing.
TEST_F(SessionControllerTest, AnUpdateAnswerThatComesAfterItsLogInEndedDoesNothing)
{
    const struct {
        const char* ending;
        std::function<void(SessionController&)> run;
        bool exits;
    } endings[] = {
        {"the user's log-off",
         [](SessionController& s) {
             s.OnLogInOff();
             s.OnExitTick();
         },
         false},
        {"an expired session",
         [](SessionController& s) {
             s.OnSessionSuperseded();
             s.OnExitTick();
         },
         false},
        {"the exit",
         [](SessionController& s) {
             s.OnExit();
             s.OnExitTick();
         },
         true},
    };
    const struct {
        const char* phase;
        const char* response;
    } phases[] = {{"while the service holds the call", "NoUpdate"},
                  {"while the forced update's notice stays", "ForceUpdate"}};
    for (const auto& e : endings) {
        for (const auto& p : phases) {
            SCOPED_TRACE(std::string(e.ending) + " " + p.phase);
            SessionController session{m_view, m_settings, m_clock, m_login, m_reader};
            m_service.setReply("AgentUpdateAvailable",
                               std::string("<UpdateAction><Response>") + p.response + "</Response></UpdateAction>",
                               200, true, 1);
            ScriptFixture("permissions-78-80");
            session.StartLogin();
            session.OnLoginWatchTick();
            ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
            const bool forced = std::string(p.response) == "ForceUpdate";
            if (forced) {
                ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
            }
            e.run(session);
            EXPECT_FALSE(session.IsLoggedIn());
            EXPECT_FALSE(session.IsLoggingIn());
            const std::vector<std::string> ended = m_view.calls;
            if (!forced) {
                ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
            }
            m_view.DelaysPassed();
            EXPECT_EQ(m_view.calls, ended) << "the late answer does nothing";
            EXPECT_NE(session.IsLoginWatchArmed(), e.exits) << "back at the log-in page, unless the program ends";
            m_view.calls.clear();
        }
    }
}

// Automatic log-ins refused one after another (here the proxy refuses its
// password) each wait for a delay the controller asks for before the next
// log-in page: doubling, up to the polling period. A log-in that succeeds
// starts again at the first wait.
TEST_F(SessionControllerTest, RefusedAutomaticLogInsWaitLongerEachTimeUpToThePollingPeriod)
{
    const struct {
        const char* polling;
        std::vector<long> waits;  // seconds
    } cases[] = {
        {"5", {5, 10, 20, 40, 80, 160, 300, 300}},
        {"1", {5, 10, 20, 40, 60, 60}},
        {"0", {5, 10, 20, 40, 80, 160, 300, 300}},  // no polling: five minutes at most
    };
    m_settings.auto_login_use = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.polling);
        m_settings.polling_frequency = c.polling;
        m_service.setReply("GetAgentConfiguration", "Proxy Authentication Required", 407, false);
        m_session.StartLogin();
        std::vector<long> waits;
        for (std::size_t attempt = 0; attempt < c.waits.size(); ++attempt) {
            const int openings = m_login.Openings();
            m_view.calls.clear();
            m_session.OnLoginWatchTick();
            ASSERT_EQ(m_view.RunEnded(std::chrono::seconds(30)), 1);
            EXPECT_FALSE(m_session.IsLoggedIn());
            EXPECT_EQ(m_login.Openings(), openings) << "no log-in page before the wait";
            for (const std::string& call : m_view.calls)
                if (call.rfind("RunLater: ", 0) == 0) waits.push_back(std::stol(call.substr(10)) / 1000);
            m_view.DelaysPassed();
            EXPECT_EQ(m_login.Openings(), openings + 1) << "the next log-in page once the wait has passed";
        }
        EXPECT_EQ(waits, c.waits);
        m_service.reset();
        LogIn();
        m_session.OnLogInOff();
        m_session.OnExitTick();
    }
}

}  // namespace
