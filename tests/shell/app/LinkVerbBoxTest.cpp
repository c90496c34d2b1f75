// A link clicked in a browser starts a second PLENKAPP with no terminal: when
// its verb does not get through, a person sees that in a box on the display,
// besides its standard error and its exit status. Run on an X server of the
// test's own (Xvfb), where the box is found among the windows and answered
// with the keyboard.
#include "shell/app/InstanceChannel.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/InstanceMutex.h"
#include "tests/support/HangGuard.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace plenk;
using namespace plenk::test;

TEST(LinkVerbBoxTest, AVerbThatDoesNotGetThroughIsShownInABoxOnTheDisplay)
{
    TempDir dir;
    OwnDisplay x(dir);
    ASSERT_FALSE(x.display.empty()) << ReadFile(dir / "xvfb.out");
    // The running program's lock is held, and nothing listens on its socket.
    TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::string folder, error;
    ASSERT_TRUE(PrepareRuntimeFolder(folder, error)) << error;
    unsetenv("XDG_RUNTIME_DIR");
    Mutex lock;
    ASSERT_TRUE(lock.TryCreate(folder + "/" + kInstanceName + ".lock"));

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.display));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {QStringLiteral("plenk:openpreferences")});
    ASSERT_TRUE(second.waitForStarted());

    // The second process tries for a while, then says so: in a box that waits for the person.
    const bool shown = QTest::qWaitFor(
        [&] { return second.state() == QProcess::NotRunning || !ShownWindow(x.display, "PLENK Manager").empty(); },
        kHangGuardMs);
    EXPECT_TRUE(shown && second.state() == QProcess::Running) << "no box: the second process ended without one";
    // The person presses Enter: the box's OK.
    if (second.state() == QProcess::Running)
        RunCommand("/usr/bin/python3 " PLENK_SOURCE_DIR "/tests/shell/app/x_press_key.py " + x.display + " Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, kHangGuardMs))
        << "the box was not closed by its OK";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    const std::string said = second.readAllStandardError().toStdString();
    EXPECT_NE(said.find("\"plenk:openpreferences\" was not passed on"), std::string::npos) << said;
}
