#include "shell/app/CPlenkAgentApp.h"
#include "shell/app/InstanceChannel.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/InstanceMutex.h"
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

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
    QLocalSocket silent[3];
    for (QLocalSocket& socket : silent) {
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        QTest::qWait(20);  // the server takes each in turn
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return unconnected(silent[2]); }, kHangGuardMs)) << "over the cap";
    EXPECT_FALSE(unconnected(silent[0]));
    EXPECT_TRUE(QTest::qWaitFor([&] { return unconnected(silent[0]) && unconnected(silent[1]); }, kHangGuardMs))
        << "idle clients are dropped";

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write("plenk:plenkdownload\n");
    client.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.bytesAvailable() > 0 || unconnected(client); }, kHangGuardMs));
    EXPECT_EQ(client.readAll(), QByteArray("0\n"));
    EXPECT_EQ(messages, std::vector<unsigned>{WM_CHECK_FOR_DOWNLOADS});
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
