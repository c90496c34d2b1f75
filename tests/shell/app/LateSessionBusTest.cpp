// A session bus that is late at the program's start (stopped as the program
// starts, as a bus busy with the desktop's log-in is, and going on once the
// start's greeting gave up): the program's windows and tray go on without it,
// but the keyring is asked through it once it answers, in the same run, and
// the passwords it gives are used from then on.
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/HangGuard.h"
#include "tests/support/KeyringBusDaemon.h"
#include "tests/support/LocalService.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace plenk::test;

namespace {

const char kProxyUser[] = "plenk";
const char kProxyPassword[] = "Pr0xy-S3cret";
// The local service under a name only the proxy resolves: the web engine
// never proxies a loopback address.
const char kLocalDomain[] = ".plenk.test";
// The log line of a web window that shows why its page waits.
const char kWindowSaysWhy[] = "A web window says that its page waits for the proxy password";

// The recording proxy (tests/support/recording_proxy.py).
class RecordingProxy final {
public:
    // With `user` "-", a proxy that asks for no credentials.
    explicit RecordingProxy(const TempDir& dir, const char* user = kProxyUser) : m_dir(dir)
    {
        SpawnTiedToTest({"/usr/bin/python3", PLENK_SOURCE_DIR "/tests/support/recording_proxy.py", dir / "port",
                         dir / "record", user, kProxyPassword, kLocalDomain},
                        dir / "proxy.log");
        PollUntil([&] { return !ReadFile(dir / "port").empty(); });
    }
    std::string Port() const { return ReadFile(m_dir / "port"); }
    // "<method> <url> <credentials>" a request.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> lines;
        std::istringstream record(ReadFile(m_dir / "record"));
        for (std::string line; std::getline(record, line);) lines.push_back(line);
        return lines;
    }
    // The requests, a line each, for a failure's message.
    std::string Seen() const
    {
        std::string seen;
        for (const std::string& request : Requests()) seen += request + "\n";
        return seen;
    }

private:
    const TempDir& m_dir;
};

// Sets each setting with the settings tool at the bus `busAddress`; each
// password through its standard input, as a user types it.
void SetSettings(const std::string& home, const std::string& busAddress,
                 const std::vector<std::pair<std::string, std::string>>& values,
                 const std::vector<std::pair<std::string, std::string>>& passwords)
{
    const std::string settings =
        "DBUS_SESSION_BUS_ADDRESS='" + busAddress + "' '" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home + "'";
    for (const auto& [key, value] : values) {
        int status = -1;
        RunCommand(settings + " --set " + key + " '" + value + "'", &status);
        ASSERT_EQ(status, 0) << key;
    }
    for (const auto& [key, value] : passwords) {
        int status = -1;
        RunCommand("echo '" + value + "' | " + settings + " --set " + key + " -", &status);
        ASSERT_EQ(status, 0) << key;
    }
}

// The settings of an automatic log-in on the log-in page through the proxy
// at `proxyPort`, as `proxyUser` (none when empty).
std::vector<std::pair<std::string, std::string>> PageLogInThroughProxy(const std::string& proxyPort,
                                                                       const std::string& proxyUser)
{
    return {{"auto_login_use", "yes"},
            {"auto_login_silent", "1"},
            {"auto_login_username", "dana"},
            {"service_manager", "0"},
            {"host", std::string("service") + kLocalDomain},
            {"proxy_host", "127.0.0.1"},
            {"proxy_port", proxyPort},
            {"proxy_user", proxyUser}};
}

// Waits for `done`, or for the program to end, at most the hang guard.
template <class Done>
bool WaitWhileRunning(const QProcess& program, Done done)
{
    return QTest::qWaitFor([&] { return done() || program.state() == QProcess::NotRunning; }, kHangGuardMs) && done();
}

// A request went through the proxy as its user with an empty password.
bool WentWithAnEmptyPassword(const RecordingProxy& proxy)
{
    return proxy.Seen().find(std::string(" ") + kProxyUser + ":\n") != std::string::npos;
}

bool AsksForTheLogInPage(const std::string& request)
{
    return request.starts_with("GET ") && request.find("/Secure/Manager/Login.aspx") != std::string::npos;
}

// A desktop of the test's own (an X server, and a session bus with the
// stand-in keyring, or with none on it) behind the recording proxy, and the
// local service with a home folder for it.
struct DesktopBehindAProxy {
    explicit DesktopBehindAProxy(bool withKeyring = true, const char* proxyUser = kProxyUser)
        : x(dir), bus(busDir.path(), withKeyring), proxy(proxyDir, proxyUser)
    {
        PrepareHome(home.path(), service.port());
    }
    // Why the desktop is not there; empty when it is.
    std::string NotReady() const
    {
        if (x.display.empty()) return "no X server: " + ReadFile(dir / "xvfb.out");
        if (!bus.Ready()) return "no bus: " + bus.Said();
        if (proxy.Port().empty()) return "no proxy: " + ReadFile(proxyDir / "proxy.log");
        return {};
    }
    QProcessEnvironment Environment() const
    {
        return DesktopProgramEnvironment(x.display, runtime.path(), home.path(), bus.Address());
    }
    // A log-in on the page through the proxy as its user, with the proxy's
    // and the log-in's passwords stored through the bus.
    void SetProxyUserAndPasswords() const
    {
        SetSettings(home.path(), bus.Address(), PageLogInThroughProxy(proxy.Port(), kProxyUser),
                    {{"proxy_pwd", kProxyPassword}, {"auto_login_password", "S3cret"}});
    }
    // Starts PLENKAPP on this desktop.
    bool Launch(QProcess& program) const
    {
        program.setProcessEnvironment(Environment());
        program.start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {});
        return program.waitForStarted();
    }

    TempDir dir, busDir, proxyDir, home, runtime;
    OwnDisplay x;
    KeyringBusDaemon bus;
    const RecordingProxy proxy;
    LocalService service;
};

}  // namespace

// When the bus goes on: so many seconds after the settings' load failed to
// read the proxy password (the start gave up on the bus), or after the launch.
enum class From { FailedRead, Launch };
// How the user logs in: the automatic log-in of a service manager (a service
// call), or the log-in page (an automatic log-in over http shows the page,
// which the local service's stand-in closes as a signed-in page does).
enum class LogIn { ServiceCall, Page };
struct LateCase {
    const char* name;
    int secondsLater;
    From from;
    LogIn logIn;
};
void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LateSessionBusTest : public ::testing::TestWithParam<LateCase> {};

// The bus holds its answers past the start's give-up and then answers: the
// keyring is read through it in the same run, the log-in is made, and no
// request goes through the proxy with the user and an empty password: the
// proxy password is read again before each request that needs it, the web
// windows' loads included.
TEST_P(LateSessionBusTest, TheKeyringIsReadOnceTheBusAnswersAndItsPasswordsAreUsed)
{
    const LateCase& late = GetParam();
    // The test stops and continues the bus.
    DesktopBehindAProxy desktop;
    ASSERT_EQ(desktop.NotReady(), "");
    const KeyringBusDaemon& bus = desktop.bus;
    const RecordingProxy& proxy = desktop.proxy;
    const TempDir& home = desktop.home;
    LocalService& service = desktop.service;

    std::vector<std::pair<std::string, std::string>> values = PageLogInThroughProxy(proxy.Port(), kProxyUser);
    if (late.logIn == LogIn::ServiceCall) values.emplace_back("service_manager", "1");
    SetSettings(home.path(), bus.Address(), values, {{"proxy_pwd", kProxyPassword}, {"auto_login_password", "S3cret"}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ReadFile(home / "data/config/config.xml").find(kProxyPassword), std::string::npos)
        << "the password went into the settings file, not the keyring";

    const QProcessEnvironment environment = desktop.Environment();
    bus.Stop();
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {});
    ASSERT_TRUE(program.waitForStarted());
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();

    // The start gave up on the bus and the settings' load could not read the password.
    const bool gaveUp = QTest::qWaitFor(
        [&] {
            return HomeLogs(home.path()).find("//proxy_pwd could not be read: the session bus did not answer") !=
                       std::string::npos ||
                   program.state() == QProcess::NotRunning;
        },
        kHangGuardMs);
    const qint64 continueAt = late.secondsLater * 1000LL + (late.from == From::Launch ? 0 : sinceLaunch.elapsed());
    QTest::qWait(static_cast<int>(std::max<qint64>(0, continueAt - sinceLaunch.elapsed())));
    const std::string logsBeforeTheBus = HomeLogs(home.path());
    bus.Continue();
    ASSERT_TRUE(gaveUp && program.state() == QProcess::Running) << HomeLogs(home.path());
    EXPECT_NE(HomeLogs(home.path()).find("the session bus took the connection and did not answer"), std::string::npos);

    // The log-in is made: by the automatic log-in, or, where its own wait for
    // the bus gave up, on the log-in page (which the stand-in closes).
    const bool decided = QTest::qWaitFor(
        [&] {
            return HomeLogs(home.path()).find("LOGGED IN") != std::string::npos ||
                   program.state() == QProcess::NotRunning;
        },
        kHangGuardMs);
    std::string seen;
    for (const std::string& request : proxy.Requests()) seen += request + "\n";
    const std::string logs = HomeLogs(home.path());
    EXPECT_TRUE(decided) << seen << logs;
    EXPECT_NE(logs.find("LOGGED IN"), std::string::npos) << seen << logs;
    EXPECT_NE(seen.find(std::string(" ") + kProxyUser + ":" + kProxyPassword + "\n"), std::string::npos)
        << "no request carried the proxy password:\n"
        << seen << logs;
    EXPECT_EQ(seen.find(std::string(" ") + kProxyUser + ":\n"), std::string::npos)
        << "a request went with the proxy user and an empty password:\n"
        << seen << logs;
    const std::size_t read = logs.find("the stored password of //proxy_pwd is read now");
    ASSERT_NE(read, std::string::npos) << logs;
    EXPECT_EQ(logs.find("Status code 407", read), std::string::npos) << "a request was refused by the proxy:\n" << logs;
    if (late.logIn == LogIn::Page) {
        EXPECT_NE(seen.find("/Secure/Manager/Login.aspx"), std::string::npos) << seen;
        // The window said why it waited, and loaded the page by itself once the password was read.
        EXPECT_NE(logsBeforeTheBus.find(kWindowSaysWhy), std::string::npos) << logsBeforeTheBus;
    } else if (late.from == From::FailedRead) {
        // Early enough for the automatic log-in's own wait for the bus.
        ASSERT_EQ(service.requestsOf("AuthenticateServiceManager").size(), 1u) << seen << logs;
        EXPECT_EQ(logs.find("the automatic log-in is not made"), std::string::npos) << logs;
    }
    EXPECT_EQ(logs.find(kProxyPassword), std::string::npos) << "the password is in the log";
    if (std::getenv("PLENK_SHOW_RUN")) std::cout << seen << logs;

    program.kill();
    program.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(
    LateAtTheStart, LateSessionBusTest,
    ::testing::Values(LateCase{"AnswersAsTheStartGoesOn", 0, From::FailedRead, LogIn::ServiceCall},
                      LateCase{"AnswersSecondsAfterTheStart", 4, From::FailedRead, LogIn::ServiceCall},
                      // Later than the proxy password's wait and the log-in's own.
                      LateCase{"AnswersHalfAMinuteAfterTheLaunch", 30, From::Launch, LogIn::ServiceCall},
                      LateCase{"AnswersOneAndAHalfMinutesAfterTheLaunch", 90, From::Launch, LogIn::ServiceCall},
                      LateCase{"AnswersAfterTheLogInPageIsShown", 45, From::Launch, LogIn::Page}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// A proxy that asks for no credentials, on a desktop where no keyring can
// give a password (no keyring on the bus, or nothing listening at its
// address): nothing waits for the proxy password, whether the settings name
// no proxy user or a user whose password the settings file leaves empty, and
// the log-in page loads at once through the proxy.
enum class NoKeyring { OnTheBus, NothingListens };
struct NoKeyringCase {
    const char* name;
    NoKeyring where;
    const char* proxyUser;  // empty: none
};
void PrintTo(const NoKeyringCase& c, std::ostream* out) { *out << c.name; }
class NoKeyringToAsk : public ::testing::TestWithParam<NoKeyringCase> {};

TEST_P(NoKeyringToAsk, TheLogInPageLoadsAtOnceThroughTheProxy)
{
    const NoKeyringCase& c = GetParam();
    DesktopBehindAProxy desktop(false, "-");
    ASSERT_EQ(desktop.NotReady(), "");
    KeyringBusDaemon& bus = desktop.bus;
    const RecordingProxy& proxy = desktop.proxy;
    const TempDir& home = desktop.home;
    // No keyring on the bus: the log-in's password goes into the settings file.
    SetSettings(home.path(), bus.Address(), PageLogInThroughProxy(proxy.Port(), c.proxyUser),
                {{"auto_login_password", "S3cret"}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(ReadFile(home / "data/config/config.xml").find("S3cret"), std::string::npos);
    if (c.where == NoKeyring::NothingListens) bus.End();

    QProcess program;
    ASSERT_TRUE(desktop.Launch(program));
    const bool loggedIn =
        WaitWhileRunning(program, [&] { return HomeLogs(home.path()).find("LOGGED IN") != std::string::npos; });
    const std::vector<std::string> requests = proxy.Requests();
    const std::string logs = HomeLogs(home.path());
    EXPECT_TRUE(loggedIn) << proxy.Seen() << logs;
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), AsksForTheLogInPage)) << proxy.Seen();
    EXPECT_EQ(logs.find(kWindowSaysWhy), std::string::npos) << logs;
    if (*c.proxyUser) {
        // The window names why it goes without, as the program's own requests do.
        EXPECT_NE(
            logs.find("A web window loads its page without the proxy password: " +
                      std::string(c.where == NoKeyring::OnTheBus ? "no keyring" : "no session bus can be reached")),
            std::string::npos)
            << logs;
    } else {
        EXPECT_EQ(logs.find("the proxy password is not read yet"), std::string::npos) << logs;
    }
    program.kill();
    program.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(
    WhereNoKeyringCanBeAsked, NoKeyringToAsk,
    ::testing::Values(NoKeyringCase{"NoKeyringOnTheBus", NoKeyring::OnTheBus, ""},
                      NoKeyringCase{"NothingListensAtTheAddress", NoKeyring::NothingListens, ""},
                      NoKeyringCase{"NoKeyringOnTheBusWithAProxyUser", NoKeyring::OnTheBus, kProxyUser},
                      NoKeyringCase{"NothingListensAtTheAddressWithAProxyUser", NoKeyring::NothingListens, kProxyUser}),
    [](const ::testing::TestParamInfo<NoKeyringCase>& info) { return std::string(info.param.name); });

// A bus that never answers, behind a proxy that refuses all but the right
// credentials: once the bounded wait for the password has passed, the log-in
// window says why it waits rather than staying blank, and nothing goes to
// the proxy as the user with an empty password.
TEST(StalledBusBehindAStrictProxy, TheLogInWindowSaysWhyOnceTheWaitHasPassed)
{
    DesktopBehindAProxy desktop;
    ASSERT_EQ(desktop.NotReady(), "");
    const KeyringBusDaemon& bus = desktop.bus;
    const RecordingProxy& proxy = desktop.proxy;
    const TempDir& home = desktop.home;
    desktop.SetProxyUserAndPasswords();
    ASSERT_FALSE(HasFatalFailure());

    bus.Stop();
    QProcess program;
    ASSERT_TRUE(desktop.Launch(program));
    const bool said =
        WaitWhileRunning(program, [&] { return HomeLogs(home.path()).find(kWindowSaysWhy) != std::string::npos; });
    const std::string logs = HomeLogs(home.path());
    EXPECT_TRUE(said) << proxy.Seen() << logs;
    // It names the bus, and asks for no unlock that no prompt waits for.
    EXPECT_NE(logs.find(std::string(kWindowSaysWhy) + ": the session bus does not answer"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("unlock"), std::string::npos) << logs;
    EXPECT_FALSE(WentWithAnEmptyPassword(proxy)) << proxy.Seen();
    EXPECT_EQ(logs.find(kProxyPassword), std::string::npos) << "the password is in the log";
    program.kill();
    program.waitForFinished();
    bus.Continue();
}

// A keyring that holds its answers from before the start, released long
// after the log-in window said why it waits: the window is told as soon as
// the read under way gives the password and loads the page then, not at a
// look of its own that may be a minute away. One log-in, and no request
// with the user and an empty password.
TEST(HeldKeyringReleased, TheWaitingWindowLoadsAsSoonAsThePasswordIsRead)
{
    DesktopBehindAProxy desktop;
    ASSERT_EQ(desktop.NotReady(), "");
    const KeyringBusDaemon& bus = desktop.bus;
    const RecordingProxy& proxy = desktop.proxy;
    const TempDir& home = desktop.home;
    desktop.SetProxyUserAndPasswords();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(bus.Control("HoldAnswers")) << bus.Said();

    QProcess program;
    ASSERT_TRUE(desktop.Launch(program));
    const bool said =
        WaitWhileRunning(program, [&] { return HomeLogs(home.path()).find(kWindowSaysWhy) != std::string::npos; });
    ASSERT_TRUE(said) << proxy.Seen() << HomeLogs(home.path());
    EXPECT_NE(HomeLogs(home.path()).find(std::string(kWindowSaysWhy) + ": the desktop keyring has not answered"),
              std::string::npos)
        << HomeLogs(home.path());
    // Well into the window's own pauses between its looks (5, 10, 20, 40 s
    // after each read's own 10 s wait).
    QTest::qWait(68000);
    ASSERT_TRUE(proxy.Seen().find("/Secure/Manager/Login.aspx") == std::string::npos) << proxy.Seen();
    ASSERT_TRUE(bus.Control("ReleaseAnswers")) << bus.Said();
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    const bool loaded = WaitWhileRunning(program, [&] {
        const std::vector<std::string> requests = proxy.Requests();
        return std::any_of(requests.begin(), requests.end(), AsksForTheLogInPage);
    });
    const qint64 loadedAfterMs = sinceRelease.elapsed();
    ASSERT_TRUE(loaded) << proxy.Seen() << HomeLogs(home.path());
    // Told, not polled: the window's next own look would have been some 40 s
    // away. The bound is loose for a busy machine.
    EXPECT_LT(loadedAfterMs, 20000) << HomeLogs(home.path());
    const bool loggedIn =
        WaitWhileRunning(program, [&] { return HomeLogs(home.path()).find("LOGGED IN") != std::string::npos; });
    EXPECT_TRUE(loggedIn) << proxy.Seen() << HomeLogs(home.path());
    EXPECT_FALSE(WentWithAnEmptyPassword(proxy)) << proxy.Seen();
    if (std::getenv("PLENK_SHOW_RUN")) std::cout << "loaded " << loadedAfterMs << " ms after the release\n";
    program.kill();
    program.waitForFinished();
}
