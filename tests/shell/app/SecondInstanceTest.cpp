#include "shell/app/CPlenkAgentApp.h"
#include "shell/app/InstanceChannel.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/InstanceMutex.h"
#include "tests/shell/app/ShellTestHome.h"
#include "tests/shell/app/VerbClient.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/types.h>
#include <utility>

using namespace plenk;
using namespace plenk::test;

namespace {
// The running instance's side, held by the test: the lock and the socket.
struct RunningInstance {
    explicit RunningInstance(const std::string& runtime)
    {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::string error;
        PrepareRuntimeFolder(folder, error);
        held = mutex.TryCreate(folder + "/" + kInstanceName + ".lock");
        server = std::make_unique<InstanceServer>(folder + "/" + kInstanceName,
                                                  [this](unsigned message) { messages.push_back(message); });
        listening = server->Listen();
    }
    ~RunningInstance() { unsetenv("XDG_RUNTIME_DIR"); }

    std::string folder;
    Mutex mutex;
    bool held = false;
    bool listening = false;
    std::unique_ptr<InstanceServer> server;
    std::vector<unsigned> messages;
};

// The instance socket's path in a fresh per-user runtime folder.
std::string SocketPathIn(const TempDir& runtime)
{
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::string folder, error;
    EXPECT_TRUE(PrepareRuntimeFolder(folder, error)) << error;
    unsetenv("XDG_RUNTIME_DIR");
    return folder + "/" + kInstanceName;
}

// A runtime folder whose instance lock the test holds, as the running
// program does: `PLENKAPP` started with it is a second start.
struct HeldInstanceLock {
    HeldInstanceLock() : path(SocketPathIn(runtime)) { held = lock.TryCreate(path + ".lock"); }
    TempDir runtime;
    std::string path;
    Mutex lock;
    bool held = false;
};

// The logged lines that say `text`, without their location.
std::vector<std::string> LinesSaying(const LogCapture& log, const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos) lines.push_back(line.substr(0, line.rfind(" @")));
    return lines;
}

// `PLENKAPP <verb>` as a second start, with the runtime folder of `runtime`.
std::unique_ptr<QProcess> StartSecondProcess(const TempDir& runtime, const char* verb)
{
    auto second = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
    second->setProcessEnvironment(environment);
    second->start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {QString::fromLatin1(verb)});
    EXPECT_TRUE(second->waitForStarted());
    return second;
}

bool Ended(const QProcess& process) { return process.state() == QProcess::NotRunning; }

// Runs `before` once as the timer's time is up, ahead of the timer's own
// handler.
class BeforeTimeout final : public QObject {
public:
    BeforeTimeout(QObject& timer, std::function<void()> before) : m_before(std::move(before))
    {
        timer.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && m_before) std::exchange(m_before, {})();
        return false;
    }

private:
    std::function<void()> m_before;
};

}  // namespace

TEST(SecondInstanceTest, ASecondStartForwardsTheVerbOverTheSocketAndExits)
{
    TempDir runtime;
    RunningInstance running(runtime.path());
    ASSERT_TRUE(running.held);
    ASSERT_TRUE(running.listening);

    for (const char* verb : {"plenk:plenkdownload", "PLENK:OpenPreferences"}) {
        QProcess second;
        second.start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {QString::fromLatin1(verb)});
        ASSERT_TRUE(second.waitForStarted());
        // Up to 30 s: a loaded machine (or a sanitizer build) starts the program slowly.
        for (int i = 0; i < 1200 && second.state() != QProcess::NotRunning; ++i) QTest::qWait(25);
        EXPECT_EQ(second.state(), QProcess::NotRunning) << verb;
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_EQ(running.messages, (std::vector<unsigned>{WM_CHECK_FOR_DOWNLOADS, WM_OPEN_PREFERENCES}));
}

TEST(SecondInstanceTest, WithoutAVerbItSaysTheProgramRunsAndEnds)
{
    TempDir runtime;
    RunningInstance running(runtime.path());
    ASSERT_TRUE(running.held);
    BoxAnswerer user;
    CPlenkAgentApp app;
    const char* argv[] = {"/opt/PLENKAPP"};
    EXPECT_FALSE(app.InitInstance(1, argv));
    EXPECT_EQ(user.Texts(), std::vector<std::string>{"This application is already running."});
    EXPECT_TRUE(running.messages.empty());
    EXPECT_EQ(app.MainWindow(), nullptr);
}

TEST(SecondInstanceTest, TheSocketIgnoresAnythingButTheTwoVerbs)
{
    TempDir runtime;
    RunningInstance running(runtime.path());
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(running.folder + "/" + kInstanceName));
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("plenk:plenkdownload --evil\n");
    socket.flush();
    for (int i = 0; i < 20 && socket.state() == QLocalSocket::ConnectedState; ++i) QTest::qWait(25);
    EXPECT_TRUE(running.messages.empty());
    EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState);
}

// A client that connects and sends nothing is dropped after the idle time,
// and connections beyond the cap are refused; a real verb still gets through.
TEST(SecondInstanceTest, SilentClientsAreDroppedAndTheirNumberIsCapped)
{
    TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::string folder, error;
    ASSERT_TRUE(PrepareRuntimeFolder(folder, error)) << error;
    unsetenv("XDG_RUNTIME_DIR");
    const QString path = QString::fromStdString(folder + "/" + kInstanceName);
    std::vector<unsigned> messages;
    InstanceServer server(
        folder + "/" + kInstanceName, [&messages](unsigned message) { messages.push_back(message); }, nullptr,
        std::chrono::milliseconds(400), 2);
    ASSERT_TRUE(server.Listen());

    auto unconnected = [](QLocalSocket& socket) { return socket.state() == QLocalSocket::UnconnectedState; };
    LogCapture log;
    QLocalSocket silent[4];
    for (QLocalSocket& socket : silent) {
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        QTest::qWait(20);  // the server takes each in turn
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return unconnected(silent[2]) && unconnected(silent[3]); }, kHangGuardMs))
        << "over the cap";
    EXPECT_FALSE(unconnected(silent[0]));
    EXPECT_TRUE(QTest::qWaitFor([&] { return unconnected(silent[0]) && unconnected(silent[1]); }, kHangGuardMs))
        << "idle clients are dropped";

    VerbClient client(folder + "/" + kInstanceName, "plenk:plenkdownload\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.Confirmed() || client.Ended(); }, kHangGuardMs));
    EXPECT_TRUE(client.Confirmed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, kHangGuardMs));
    EXPECT_EQ(messages, std::vector<unsigned>{WM_CHECK_FOR_DOWNLOADS});
    // The refusals are logged once, and counted once a place is free again.
    EXPECT_EQ(LinesSaying(log, "refuses new connections"),
              (std::vector<std::string>{"ERROR PLENK Manager: the instance socket refuses new connections while 2 "
                                        "are being read",
                                        "ERROR PLENK Manager: the instance socket refuses new connections while 2 "
                                        "are being read (and 1 more like it since)"}));
}

// A verb that does not reach the running program is no success: the second
// process tries until its time is up, then says so and ends non-zero. Both
// ways run at once: nothing listens on the socket, or the running program
// closes every connection unanswered (as it does beyond its bound).
TEST(SecondInstanceTest, AVerbThatDoesNotGetThroughEndsTheSecondProcessWithAMessage)
{
    struct Way {
        const char* name;
        bool listens;
        TempDir runtime;
        std::string folder;
        Mutex lock;
        QProcess second;
    };
    Way ways[2];
    ways[0].name = "nothing listens";
    ways[0].listens = false;
    ways[1].name = "closed unanswered";
    ways[1].listens = true;
    QLocalServer hangsUp;
    int connections = 0;
    QObject::connect(&hangsUp, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = hangsUp.nextPendingConnection()) {
            ++connections;
            socket->abort();
            delete socket;
        }
    });
    for (Way& way : ways) {
        setenv("XDG_RUNTIME_DIR", way.runtime.path().c_str(), 1);
        std::string error;
        ASSERT_TRUE(PrepareRuntimeFolder(way.folder, error)) << error;
        unsetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(way.lock.TryCreate(way.folder + "/" + kInstanceName + ".lock"));
        if (way.listens) {
            ASSERT_TRUE(hangsUp.listen(QString::fromStdString(way.folder + "/" + kInstanceName)));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(way.runtime.path()));
        way.second.setProcessEnvironment(environment);
        way.second.start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {QStringLiteral("plenk:plenkdownload")});
        ASSERT_TRUE(way.second.waitForStarted());
    }
    for (Way& way : ways) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return way.second.state() == QProcess::NotRunning; }, kHangGuardMs))
            << way.name;
        EXPECT_EQ(way.second.exitStatus(), QProcess::NormalExit) << way.name;
        EXPECT_EQ(way.second.exitCode(), 1) << way.name;
        const std::string said = way.second.readAllStandardError().toStdString();
        EXPECT_NE(said.find("\"plenk:plenkdownload\" was not passed on"), std::string::npos)
            << way.name << ": " << said;
    }
    EXPECT_GT(connections, 1) << "a closed connection is tried again";
}

// The second process alone tells its user what became of the verb, so it
// alone decides: the running program carries out only a verb whose answer
// the second process confirmed, so that one it gave up on is never carried
// out after it said so. A confirmation that reached the program is never
// lost, not even one that comes just as the program stops waiting for it.
TEST(SecondInstanceTest, AVerbIsCarriedOutOnlyOnceItsSecondProcessConfirmedIt)
{
    enum class Client {
        HangsUpAfterItsLine,
        HangsUpAnsweredButUnconfirmed,
        ConfirmsAndHangsUpAtOnce,
        ConfirmsJustAsTheProgramStopsWaiting,
        ConfirmsOnceTheProgramStoppedWaiting,
    };
    struct Case {
        Client client;
        const char* name;
        bool carriedOut;
    };
    const Case cases[] = {
        {Client::HangsUpAfterItsLine, "hangs up after its line", false},
        {Client::HangsUpAnsweredButUnconfirmed, "hangs up answered but unconfirmed", false},
        {Client::ConfirmsAndHangsUpAtOnce, "confirms and hangs up at once", true},
        {Client::ConfirmsJustAsTheProgramStopsWaiting, "confirms just as the program stops waiting", true},
        {Client::ConfirmsOnceTheProgramStoppedWaiting, "confirms once the program stopped waiting", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runtime;
        const std::string path = SocketPathIn(runtime);
        LogCapture log;
        std::vector<unsigned> messages;
        // Long enough for an answer on a busy machine; two cases wait for it.
        InstanceServer server(
            path, [&messages](unsigned message) { messages.push_back(message); }, nullptr, std::chrono::seconds(1));
        ASSERT_TRUE(server.Listen());

        VerbClient client(path, "plenk:plenkdownload\n", c.client == Client::ConfirmsAndHangsUpAtOnce);
        std::unique_ptr<BeforeTimeout> confirmFirst;
        if (c.client == Client::HangsUpAfterItsLine) {
            client.Abort();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return client.Heard(); }, kHangGuardMs));
            EXPECT_EQ(client.Confirmed(), c.client == Client::ConfirmsAndHangsUpAtOnce);
            if (c.client == Client::ConfirmsAndHangsUpAtOnce || c.client == Client::HangsUpAnsweredButUnconfirmed)
                client.Abort();
            // Confirmed as the program's idle time runs out, before the
            // program has read the socket again.
            if (c.client == Client::ConfirmsJustAsTheProgramStopsWaiting) {
                const QList<QTimer*> idle = server.findChildren<QTimer*>();
                ASSERT_EQ(idle.size(), 1);
                confirmFirst = std::make_unique<BeforeTimeout>(*idle.front(), [&] { EXPECT_TRUE(client.Confirm()); });
            }
            if (c.client == Client::ConfirmsOnceTheProgramStoppedWaiting) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, kHangGuardMs));
                EXPECT_FALSE(client.Confirm()) << "the second process learns that it did not get through";
            }
        }
        auto notCarriedOut = [&log] { return LinesSaying(log, "was not carried out").size(); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty() || notCarriedOut() > 0; }, kHangGuardMs));

        EXPECT_EQ(messages, c.carriedOut ? std::vector<unsigned>{WM_CHECK_FOR_DOWNLOADS} : std::vector<unsigned>{});
        EXPECT_EQ(notCarriedOut(), c.carriedOut ? 0u : 1u) << log.all();
        EXPECT_EQ(server.OpenConnections(), 0);
    }
}

// The running program stopped (SIGSTOP) for longer than the second process
// waits: the second process says that its verb was not passed on, and so it
// is: once the program goes on, it reads the queued verb and does not carry
// it out. The next start's verb it carries out.
TEST(SecondInstanceTest, AVerbGivenUpOnWhileTheProgramWasStoppedIsNotCarriedOut)
{
    HeldInstanceLock instance;
    ASSERT_TRUE(instance.held);
    QProcess running;
    running.start(QStringLiteral(PLENK_BINARY_DIR "/tests/instance_server_process"),
                  {QString::fromStdString(instance.path)});
    ASSERT_TRUE(running.waitForStarted());
    std::string said;
    auto says = [&](const std::string& text) {
        said += running.readAllStandardOutput().toStdString();
        return said.find(text) != std::string::npos;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return says("listening\n"); }, kHangGuardMs));

    ASSERT_EQ(kill(pid_t(running.processId()), SIGSTOP), 0);
    std::unique_ptr<QProcess> gaveUp = StartSecondProcess(instance.runtime, "plenk:plenkdownload");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ended(*gaveUp); }, kHangGuardMs));
    EXPECT_EQ(gaveUp->exitCode(), 1);
    EXPECT_NE(gaveUp->readAllStandardError().indexOf("\"plenk:plenkdownload\" was not passed on"), -1);
    ASSERT_EQ(kill(pid_t(running.processId()), SIGCONT), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return says("handled ") || says("was not carried out"); }, kHangGuardMs));
    EXPECT_TRUE(says("log PLENK Manager: \"plenk:plenkdownload\" was not carried out")) << said;

    std::unique_ptr<QProcess> next = StartSecondProcess(instance.runtime, "plenk:openpreferences");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ended(*next); }, kHangGuardMs));
    EXPECT_EQ(next->exitCode(), 0) << next->readAllStandardError().toStdString();
    const std::string handled = "handled " + std::to_string(WM_OPEN_PREFERENCES) + "\n";
    ASSERT_TRUE(QTest::qWaitFor([&] { return says(handled); }, kHangGuardMs));
    EXPECT_EQ(said.find("handled "), said.find(handled)) << said;
    EXPECT_EQ(said.find("handled ", said.find(handled) + 1), std::string::npos) << said;
    running.kill();
    running.waitForFinished();
}

// A client that keeps sending what is no verb fills no log: the first is
// logged, the others counted, and their count written once a verb is carried
// out, which the flood does not keep from being.
TEST(SecondInstanceTest, UnknownLinesAreLoggedOnceThenCounted)
{
    TempDir runtime;
    const std::string path = SocketPathIn(runtime);
    LogCapture log;
    std::vector<unsigned> messages;
    InstanceServer server(path, [&messages](unsigned message) { messages.push_back(message); });
    ASSERT_TRUE(server.Listen());

    const std::vector<QByteArray> notVerbs = {"GET / HTTP/1.0\n", "\n", "plenk:plenkdownload --evil\n",
                                              QByteArray(100, 'x'), "plenk:openpreferences\r\n",
                                              // a verb, and something else in place of its confirmation
                                              "plenk:plenkdownload\nno\n"};
    constexpr int kLines = 60;
    for (int i = 0; i < kLines; ++i) {
        VerbClient client(path, notVerbs[i % notVerbs.size()], false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.Ended(); }, kHangGuardMs)) << i;
    }
    VerbClient verb(path, "plenk:openpreferences\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, kHangGuardMs));

    EXPECT_EQ(messages, std::vector<unsigned>{WM_OPEN_PREFERENCES});
    const std::string unknown = "ERROR PLENK Manager: ignored an unknown message on the instance socket";
    EXPECT_EQ(
        LinesSaying(log, "unknown message"),
        (std::vector<std::string>{unknown, unknown + " (and " + std::to_string(kLines - 1) + " more like it since)"}));
}

// A running program of an earlier version answers "0", and has carried the
// verb out as it answered: the second process says nothing and ends 0.
TEST(SecondInstanceTest, TheAnswerOfAnEarlierRunningProgramPassesTheVerbOn)
{
    HeldInstanceLock instance;
    ASSERT_TRUE(instance.held);
    QLocalServer earlier;
    QObject::connect(&earlier, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = earlier.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, [socket] {
                if (!socket->canReadLine()) return;
                socket->write("0\n");
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
    ASSERT_TRUE(earlier.listen(QString::fromStdString(instance.path)));

    std::unique_ptr<QProcess> second = StartSecondProcess(instance.runtime, "plenk:plenkdownload");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ended(*second); }, kHangGuardMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(second->readAllStandardError(), QByteArray());
}
