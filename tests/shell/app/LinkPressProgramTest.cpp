// The program's log-in window on an X server of the test's own, its page the
// test's: a link of an outside scheme reaches the desktop's opener (a
// stand-in first on the program's PATH) once per press of the user's. A key
// held down on a button is one press, however often the X server repeats it;
// a clicked link whose server sends it on to a mail address only after
// seconds still opens that address, once.
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/HangGuard.h"
#include "tests/support/KeyringBusDaemon.h"
#include "tests/support/LocalService.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TempDir.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace plenk::test;

namespace {

const char kLoginPath[] = "/PLENK.WebApp.Public/Secure/Manager/Login.aspx";
const char kLoginWindow[] = "PLENK Manager - Login";
// Where the test's pages tell what they had.
const char kSeenPath[] = "/PLENK.WebApp.Public/seen";
// What the log says each time a web window hands a link to the desktop's opener.
const char kHandedOut[] = "handed to the desktop's opener";

// An automatic log-in as "dana", its password stored through the keyring on
// the bus at `busAddress`, as a user sets it with the settings tool: over http
// the program shows the log-in page for a log-in by hand.
void SetAutomaticLogIn(const std::string& home, const std::string& busAddress)
{
    const std::string settings =
        "DBUS_SESSION_BUS_ADDRESS='" + busAddress + "' '" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home + "'";
    for (const char* setting :
         {"auto_login_use yes", "auto_login_silent 1", "auto_login_username dana", "service_manager 0"}) {
        int status = -1;
        RunCommand(settings + " --set " + setting, &status);
        ASSERT_EQ(status, 0) << setting;
    }
    int status = -1;
    RunCommand("echo S3cret | " + settings + " --set auto_login_password -", &status);
    ASSERT_EQ(status, 0) << "auto_login_password";
}

// The scheme of an address: "mailto" of "mailto:dana@example.org".
std::string SchemeOf(const std::string& address) { return address.substr(0, address.find(':')); }

// A desktop of the test's own (an X server, a session bus with the stand-in
// keyring) and the local service, where PLENKAPP shows a page of the test's
// in its log-in window: an automatic log-in over http shows the log-in page
// for a log-in by hand, and no box asks for anything.
struct LogInWindowDesktop {
    LogInWindowDesktop() : x(dir), bus(busDir.path(), true) { PrepareHome(home.path(), service.port()); }
    ~LogInWindowDesktop()
    {
        program.kill();
        program.waitForFinished();
    }

    // Why the desktop is not there; empty when it is.
    std::string NotReady() const
    {
        if (x.display.empty()) return "no X server: " + ReadFile(dir / "xvfb.out");
        if (!bus.Ready()) return "no bus: " + bus.Said();
        return {};
    }

    // Starts PLENKAPP with `page` as its log-in page; the log-in window's X
    // window id once the page has loaded (it tells "loaded=1"), empty when
    // that did not come.
    std::string LaunchWithLogInPage(const std::string& page)
    {
        SetAutomaticLogIn(home.path(), bus.Address());
        if (::testing::Test::HasFatalFailure()) return {};
        HttpPost(
            service.baseUrl() + "/__control/reply",
            nlohmann::json{{"path", kLoginPath}, {"body", page}, {"content_type", "text/html; charset=utf-8"}}.dump());
        // The environment as now, the stand-in opener first on PATH.
        program.setProcessEnvironment(DesktopProgramEnvironment(x.display, runtime.path(), home.path(), bus.Address()));
        program.start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {});
        if (!program.waitForStarted()) return {};
        if (!WaitWhileRunning([&] { return !Reports("loaded").empty(); })) return {};
        std::string window;
        WaitWhileRunning([&] { return !(window = ShownWindow(x.display, kLoginWindow)).empty(); });
        return window;
    }

    // Waits for `done`, or for the program to end, at most the hang guard.
    template <class Done>
    bool WaitWhileRunning(Done done) const
    {
        return QTest::qWaitFor([&] { return done() || program.state() == QProcess::NotRunning; }, kHangGuardMs) &&
               done();
    }

    // The page's reports that carry `field`, in order: each one's query.
    std::vector<nlohmann::json> Reports(const std::string& field) const
    {
        std::vector<nlohmann::json> reports;
        for (const nlohmann::json& request : service.requestsTo(kSeenPath))
            if (request["query"].contains(field)) reports.push_back(request["query"]);
        return reports;
    }

    std::string Logs() const { return HomeLogs(home.path()); }

    // Log lines of links handed to the desktop's opener so far.
    int HandedOut() const
    {
        std::istringstream lines(Logs());
        int count = 0;
        for (std::string line; std::getline(lines, line);) count += line.find(kHandedOut) != std::string::npos;
        return count;
    }

    // The program has answered the page's navigation to `target`: it wrote
    // that it opens nothing (once per scheme), or handed it out, or the
    // opener ran with it.
    bool Answered(const std::string& target) const
    {
        const std::string logs = Logs();
        const std::string address = " " + SchemeOf(target) + ": address";
        if (logs.find(address + " opens nothing") != std::string::npos) return true;
        if (logs.find(address + ": " + kHandedOut) != std::string::npos) return true;
        for (const OpenerRun& run : opener.Recorded())
            if (run.arguments == std::vector<std::string>{target}) return true;
        return false;
    }

    // Every start the log told of has been recorded by the stand-in opener.
    bool EveryStartRecorded() const
    {
        return QTest::qWaitFor([&] { return opener.Runs() >= HandedOut(); }, kHangGuardMs);
    }

    // The arguments of each of the opener's runs so far.
    std::vector<std::vector<std::string>> OpenerRuns() const
    {
        std::vector<std::vector<std::string>> runs;
        for (const OpenerRun& run : opener.Recorded()) runs.push_back(run.arguments);
        return runs;
    }

    TempDir dir, busDir, home, runtime;
    // Made before the program starts: first on its PATH.
    RecordingOpener opener;
    OwnDisplay x;
    KeyringBusDaemon bus;
    LocalService service;
    QProcess program;
};

// tests/shell/app/x_hold_key.py on a window: one key, held and repeated as the
// test asks.
class HeldKey final {
public:
    HeldKey(const std::string& display, const std::string& window, const char* keysym)
    {
        m_helper.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(PLENK_SOURCE_DIR "/tests/shell/app/x_hold_key.py"),
                        QString::fromStdString(display), QString::fromStdString(window), QString::fromUtf8(keysym)});
    }
    ~HeldKey()
    {
        m_helper.closeWriteChannel();
        if (!m_helper.waitForFinished()) m_helper.kill();
    }

    // Takes one step (press, repeat, release, move); what the answer says
    // after its "ok", or nullopt when none came.
    std::optional<std::string> Step(const char* step)
    {
        m_helper.write(QByteArray(step) + '\n');
        if (!QTest::qWaitFor([&] { return m_helper.canReadLine() || m_helper.state() == QProcess::NotRunning; },
                             kHangGuardMs))
            return std::nullopt;
        const std::string answer = m_helper.readLine().trimmed().toStdString();
        if (!answer.starts_with("ok")) return std::nullopt;
        return answer.substr(2);
    }

    std::string Said() { return m_helper.readAllStandardError().toStdString(); }

private:
    QProcess m_helper;
};

// Where each click on the held button goes: the mail address first, then an
// outside scheme of each click's own, so that the log tells the program's
// answers apart.
const char kHeldMail[] = "mailto:held@example.org";
const char kClickScheme[] = "plenk-held-";

std::string HeldTarget(int click) { return click == 1 ? kHeldMail : kClickScheme + std::to_string(click) + ":again"; }

// A focused button the size of the window. Each move of the mouse tells where
// the mouse is on the screen and how many clicks the button had: a move is
// handled after every key event sent before it.
std::string HeldPage()
{
    return std::string(
               "<!DOCTYPE html><html><head><title>held</title></head><body style='margin:0'>"
               "<button id='held' onclick='go()' style='width:100%;height:90vh'>held</button><script>"
               "var clicks = 0;"
               "function go() { ++clicks; location.href = clicks == 1 ? '") +
           kHeldMail + "' : '" + kClickScheme +
           "' + clicks + ':again'; }"
           "document.addEventListener('mousemove', function(e) {"
           "  fetch('/PLENK.WebApp.Public/seen?x=' + e.screenX + '&y=' + e.screenY + '&clicks=' + clicks); });"
           "document.getElementById('held').focus();"
           "fetch('/PLENK.WebApp.Public/seen?loaded=1');"
           "</script></body></html>";
}

}  // namespace

// Enter held down on the focused button: the button is clicked at the press
// and at every repeat, and only the press's click opens. Each step is taken
// once the page has had the one before and the program has answered each
// click so far.
TEST(LinkPressProgramTest, AKeyHeldDownOnAButtonStartsTheOpenerOnce)
{
    constexpr int kRepeats = 4;
    LogInWindowDesktop desktop;
    ASSERT_EQ(desktop.NotReady(), "");
    const std::string window = desktop.LaunchWithLogInPage(HeldPage());
    ASSERT_FALSE(window.empty()) << desktop.Logs();
    HeldKey key(desktop.x.display, window, "Return");

    int clicks = 0;
    const auto take = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(key.Step(step)) << key.Said();
        const std::optional<std::string> at = key.Step("move");
        ASSERT_TRUE(at) << key.Said();
        std::istringstream where(*at);
        std::string x, y;
        where >> x >> y;
        ASSERT_TRUE(desktop.WaitWhileRunning([&] {
            for (const nlohmann::json& report : desktop.Reports("x"))
                if (report["x"][0] == x && report["y"][0] == y) {
                    clicks = std::stoi(report["clicks"][0].get<std::string>());
                    return true;
                }
            return false;
        })) << "the page did not tell of the move to "
            << x << "," << y;
        for (int click = 1; click <= clicks; ++click)
            ASSERT_TRUE(desktop.WaitWhileRunning([&] { return desktop.Answered(HeldTarget(click)); }))
                << HeldTarget(click) << "\n"
                << desktop.Logs();
    };
    take("press");
    ASSERT_FALSE(HasFatalFailure());
    for (int repeat = 0; repeat < kRepeats && !HasFatalFailure(); ++repeat) take("repeat");
    ASSERT_FALSE(HasFatalFailure());
    take("release");
    ASSERT_FALSE(HasFatalFailure());

    // The repeats clicked the button: else the test shows nothing.
    ASSERT_GT(clicks, 1);
    EXPECT_EQ(desktop.HandedOut(), 1) << desktop.Logs();
    ASSERT_TRUE(desktop.EveryStartRecorded()) << desktop.Logs();
    EXPECT_EQ(desktop.OpenerRuns(), std::vector<std::vector<std::string>>{{HeldTarget(1)}}) << desktop.Logs();
}

// A link focused and clicked with Enter, whose server answers 12 seconds
// later (longer than a press is kept for a navigation that has not begun)
// with a redirect to a mail address: the address opens, once.
TEST(LinkPressProgramTest, AClickedLinkSentOnLateToAMailAddressStartsTheOpenerOnce)
{
    const std::string late = "mailto:late@example.org";
    const char latePath[] = "/PLENK.WebApp.Public/late";
    LogInWindowDesktop desktop;
    ASSERT_EQ(desktop.NotReady(), "");
    HttpPost(desktop.service.baseUrl() + "/__control/reply", nlohmann::json{{"path", latePath},
                                                                            {"status", 302},
                                                                            {"headers", {{"Location", late}}},
                                                                            {"body", ""},
                                                                            {"content_type", "text/html"},
                                                                            {"delay", 12}}
                                                                 .dump());
    const std::string window = desktop.LaunchWithLogInPage(
        std::string("<!DOCTYPE html><html><head><title>late</title></head><body style='margin:0'>"
                    "<a id='late' href='") +
        latePath +
        "' style='display:block;height:90vh'>late</a><script>"
        "document.getElementById('late').focus(); fetch('/PLENK.WebApp.Public/seen?loaded=1');"
        "</script></body></html>");
    ASSERT_FALSE(window.empty()) << desktop.Logs();
    HeldKey key(desktop.x.display, window, "Return");
    ASSERT_TRUE(key.Step("press")) << key.Said();
    ASSERT_TRUE(key.Step("release")) << key.Said();

    ASSERT_TRUE(desktop.WaitWhileRunning([&] { return !desktop.service.requestsTo(latePath).empty(); }))
        << "the link was not followed\n"
        << desktop.Logs();
    ASSERT_TRUE(desktop.WaitWhileRunning([&] { return desktop.Answered(late); })) << desktop.Logs();
    EXPECT_EQ(desktop.HandedOut(), 1) << desktop.Logs();
    ASSERT_TRUE(desktop.EveryStartRecorded()) << desktop.Logs();
    EXPECT_EQ(desktop.OpenerRuns(), std::vector<std::vector<std::string>>{{late}}) << desktop.Logs();
}
