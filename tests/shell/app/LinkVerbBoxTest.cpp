// A link clicked in a browser starts a second PLENKAPP with no terminal: when
// its verb does not get through, a person sees that in a box on the display,
// besides its standard error and its exit status. Run on an X server of the
// test's own (Xvfb), where the box is found among the windows and answered
// with the keyboard.
#include "shell/app/InstanceChannel.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/InstanceMutex.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// An Xvfb for the life of the object; `display` is ":N", empty when it did not start.
class OwnDisplay final {
public:
    explicit OwnDisplay(const TempDir& dir)
    {
        // Xvfb writes the number of the display it took on a line of its own.
        const std::string said = dir / "xvfb.out";
        m_pid = SpawnTiedToTest({"Xvfb", "-displayfd", "2", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, said);
        (void)QTest::qWaitFor(
            [&] {
                std::istringstream lines(ReadFile(said));
                for (std::string line; std::getline(lines, line);)
                    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                        display = ":" + line;
                return m_pid <= 0 || !display.empty();
            },
            kHangGuardMs);
    }
    ~OwnDisplay()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    std::string display;

private:
    pid_t m_pid = -1;
};

// Whether a window of that title is shown on the display.
bool WindowShown(const std::string& display, const std::string& title)
{
    std::istringstream tree(RunCommand("xwininfo -display " + display + " -root -tree 2>/dev/null"));
    for (std::string line; std::getline(tree, line);) {
        if (line.find("\"" + title + "\"") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (RunCommand("xwininfo -display " + display + " -id " + id + " 2>/dev/null").find("IsViewable") !=
            std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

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
        [&] { return second.state() == QProcess::NotRunning || WindowShown(x.display, "PLENK Manager"); },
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
