// A session bus that takes the connection and never answers (a hung or
// stopped bus daemon) holds neither the program's start nor its tray. Run on
// an X server of the test's own: there the platform theme makes the tray icon
// and asks the bus for a tray first, which an offscreen program never does.
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LocalService.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SilentSessionBus.h"
#include "tests/support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

using namespace plenk::test;

// The program greets the bus before anything of the toolkit touches it, goes
// on without it after the keyring's give-up (the tray without the bus, the
// passwords unread because the bus did not answer), and answers a second
// start's verb.
TEST(SilentSessionBusStartTest, TheProgramStartsWithoutTheBusAndAnswersASecondStart)
{
    TempDir dir;
    OwnDisplay x(dir);
    ASSERT_FALSE(x.display.empty()) << ReadFile(dir / "xvfb.out");
    LocalService service;
    TempDir home;
    TempDir runtime;
    PrepareHome(home.path(), service.port());
    const SilentSessionBus bus;
    ASSERT_TRUE(bus.Listening());

    const QProcessEnvironment environment =
        DesktopProgramEnvironment(x.display, runtime.path(), home.path(), bus.Address());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {});
    ASSERT_TRUE(program.waitForStarted());

    const char* const started[] = {
        "the session bus took the connection and did not answer",
        "No system tray on this desktop",
        "//proxy_pwd could not be read: the session bus did not answer",
    };
    const bool logged = QTest::qWaitFor(
        [&] {
            const std::string logs = HomeLogs(home.path());
            for (const char* line : started)
                if (logs.find(line) == std::string::npos) return program.state() == QProcess::NotRunning;
            return true;
        },
        kHangGuardMs);
    EXPECT_TRUE(logged) << "the start-up is held: " << HomeLogs(home.path());
    const std::string logs = HomeLogs(home.path());
    for (const char* line : started) EXPECT_NE(logs.find(line), std::string::npos) << line << "\n" << logs;
    EXPECT_EQ(logs.find("no session bus"), std::string::npos) << logs;

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {QStringLiteral("plenk:plenkdownload")});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, kHangGuardMs))
        << "the second start is held";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();

    second.kill();
    second.waitForFinished();
    program.kill();
    program.waitForFinished();
}
