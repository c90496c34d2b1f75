// A session bus that the program's start kept from the toolkit (it did not
// answer then), reached by the keyring once it answered, whose daemon then
// ends and is replaced by a new one at the same address (a restarted session
// bus): while nothing answers there a read is unread, never "no session bus"
// and never an empty password; once the new daemon is there the keyring's
// connections are made again, to it, and its passwords are read.
#include "tests/support/HangGuard.h"
#include "tests/support/KeyringBusDaemon.h"
#include "tests/support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using plenk::test::KeyringBusDaemon;
using plenk::test::kHangGuardMs;
using plenk::test::RunCommand;
using plenk::test::TempDir;

namespace {

// tests/platform/secrets/read_after_greeting.cpp, driven a line at a time.
class Reader final {
public:
    // `home`: the home folder whose settings a save writes.
    explicit Reader(const std::string& busAddress, const std::string& home = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(busAddress));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PLENK_BINARY_DIR "/tests/read_after_greeting"),
                        home.empty() ? QStringList() : QStringList{QString::fromStdString(home)});
    }
    ~Reader()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kHangGuardMs)) m_process.kill();
    }
    // The next line the reader prints; empty when it ended first.
    std::string Line()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(kHangGuardMs)) return {};
        return m_process.readLine().trimmed().toStdString();
    }
    std::string Ask(const std::string& command)
    {
        m_process.write((command + "\n").c_str());
        return Line();
    }
    bool Running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

// plenk-settings at the bus, given `input` on its standard input.
std::string SettingsTool(const KeyringBusDaemon& bus, const std::string& home, const std::string& arguments,
                         int* status, const std::string& input = {})
{
    return RunCommand("echo '" + input + "' | DBUS_SESSION_BUS_ADDRESS='" + bus.Address() +
                          "' '" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home + "' " + arguments + " 2>&1",
                      status);
}

void StorePassword(const KeyringBusDaemon& bus, const std::string& home, const std::string& password)
{
    int status = -1;
    const std::string said = SettingsTool(bus, home, "--set proxy_pwd -", &status, password);
    ASSERT_EQ(status, 0) << said;
}

// What the keyring at the bus holds, as another program reads it.
std::string KeyringHolds(const KeyringBusDaemon& bus, const std::string& home)
{
    int status = -1;
    const std::string said = SettingsTool(bus, home, "--get proxy_pwd", &status);
    return status == 0 ? said : "(failed: " + said + ")";
}

// With the daemon stopped as the reader started: the start's greeting gave
// up on it and kept the bus from the toolkit; the daemon then goes on.
void KeepFromTheToolkit(const KeyringBusDaemon& bus, Reader& reader)
{
    const std::string greeting = reader.Line();
    bus.Continue();
    ASSERT_EQ(greeting, "greeting 2") << "the start did not keep the bus from the toolkit";
}

}  // namespace

TEST(KeptSessionBus, ARestartedBusIsUnreadUntilItAnswersAndThenReadThroughNewConnections)
{
    TempDir busDir, home;
    KeyringBusDaemon bus(busDir.path());
    ASSERT_TRUE(bus.Ready()) << bus.Said();
    StorePassword(bus, home.path(), "OldProxy1");

    // The daemon is stopped while the program starts: its start's greeting gives up on it.
    bus.Stop();
    Reader reader(bus.Address());
    ASSERT_NO_FATAL_FAILURE(KeepFromTheToolkit(bus, reader));

    enum class Bus { Answering, Ended, Restarted };
    struct Step {
        Bus bus;
        const char* command;
        const char* gives;  // the line's start
    };
    const Step steps[] = {
        {Bus::Answering, "wait proxy_pwd", "found OldProxy1"},
        {Bus::Ended, "read proxy_pwd", "unread: the session bus could not be reached"},
        {Bus::Ended, "wait proxy_pwd", "unread: the session bus could not be reached"},
        {Bus::Restarted, "wait proxy_pwd", "found NewProxy2"},
        {Bus::Restarted, "read proxy_pwd", "found NewProxy2"},
        // Lost again once the store had found its keyring through the new connections.
        {Bus::Ended, "read proxy_pwd", "unread: "},
        {Bus::Ended, "wait proxy_pwd", "unread: the session bus could not be reached"},
    };
    Bus now = Bus::Answering;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        if (step.bus != now && step.bus == Bus::Ended) bus.End();
        if (step.bus != now && step.bus == Bus::Restarted) {
            ASSERT_TRUE(bus.Start()) << bus.Said();
            StorePassword(bus, home.path(), "NewProxy2");
        }
        now = step.bus;
        const std::string gave = reader.Ask(step.command);
        EXPECT_EQ(gave.rfind(step.gives, 0), 0u) << gave;
        ASSERT_TRUE(reader.Running()) << "the reader ended at the bus's end";
    }
}

// As PLENKAPP meets it: the keyring library has made its objects through
// reads (with the application's loop running) and saves before the daemon
// is replaced, and a password typed after a new daemon came goes into the
// new keyring at the first save (or after a polling tick's read), within
// that call's own wait. Each replacement is met afresh.
TEST(KeptSessionBus, ATypedPasswordIsSavedIntoTheKeyringOfEachNewDaemon)
{
    TempDir busDir, home;
    KeyringBusDaemon bus(busDir.path());
    ASSERT_TRUE(bus.Ready()) << bus.Said();
    StorePassword(bus, home.path(), "OldProxy1");
    bus.Stop();
    Reader reader(bus.Address(), home.path());
    ASSERT_NO_FATAL_FAILURE(KeepFromTheToolkit(bus, reader));
    for (const char* command : {"wait proxy_pwd", "read proxy_pwd", "wait proxy_pwd"})
        ASSERT_EQ(reader.Ask(command), "found OldProxy1") << command;
    ASSERT_EQ(reader.Ask("store proxy_pwd Typed0"), "stored");
    ASSERT_EQ(reader.Ask("wait proxy_pwd"), "found Typed0");

    for (int replaced = 1; replaced <= 4; ++replaced) {
        SCOPED_TRACE("daemon " + std::to_string(replaced));
        bus.End();
        ASSERT_TRUE(bus.Start()) << bus.Said();
        const std::string typed = "Typed" + std::to_string(replaced);
        // A polling tick's read comes first now and then: the new keyring's own word.
        if (replaced % 2 == 0) {
            EXPECT_EQ(reader.Ask("wait proxy_pwd"), "none");
        }
        EXPECT_EQ(reader.Ask("store proxy_pwd " + typed), "stored");
        EXPECT_EQ(KeyringHolds(bus, home.path()), typed + "\n");
        EXPECT_EQ(reader.Ask("read proxy_pwd"), "found " + typed);
        EXPECT_EQ(reader.Ask("wait proxy_pwd"), "found " + typed);
        ASSERT_TRUE(reader.Running()) << "the reader ended at the bus's end";
    }
}

// A kept bus whose daemon stops after the keyring answered through it: a
// read, and the old value's read before a save, are held until their wait
// ends, and what they say names the bus that does not answer, not the
// keyring, so that Preferences' and the settings tool's refusals do too.
TEST(KeptSessionBus, AStalledBusIsNamedByTheReadsAndTheRefusedSave)
{
    TempDir busDir, home;
    KeyringBusDaemon bus(busDir.path());
    ASSERT_TRUE(bus.Ready()) << bus.Said();
    StorePassword(bus, home.path(), "OldProxy1");
    bus.Stop();
    Reader reader(bus.Address(), home.path());
    ASSERT_NO_FATAL_FAILURE(KeepFromTheToolkit(bus, reader));
    for (const char* command : {"wait proxy_pwd", "read proxy_pwd"})
        ASSERT_EQ(reader.Ask(command), "found OldProxy1") << command;

    bus.Stop();
    const std::string silent = "the session bus did not answer";
    EXPECT_EQ(reader.Ask("read proxy_pwd").rfind("unread: " + silent, 0), 0u);
    const std::string refused = reader.Ask("store proxy_pwd Typed1");
    EXPECT_EQ(refused.rfind("not stored: " + silent, 0), 0u) << refused;
    EXPECT_EQ(refused.find("did not give"), std::string::npos) << refused;
    bus.Continue();
    EXPECT_EQ(KeyringHolds(bus, home.path()), "OldProxy1\n");
}
