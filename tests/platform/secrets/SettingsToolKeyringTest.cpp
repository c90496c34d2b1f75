// plenk-settings reads and writes passwords through the same secret store as
// the programs, here the stand-in keyring (late_keyring.py) on a bus of the
// test program's own, which the tool reaches as a child process.
#include "core/settings/SettingsFile.h"
#include "platform/secrets/SecretStore.h"
#include "tests/core/settings/SettingsTestHome.h"
#include "tests/support/RefusingSessionBus.h"
#include "tests/support/SilentSessionBus.h"
#include "tests/support/StandInKeyring.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace plenk;
using plenk::test::ReadFile;
using plenk::test::RefusingSessionBus;
using plenk::test::RunCommand;
using plenk::test::SilentSessionBus;
using plenk::test::StandInKeyring;

namespace {

class SettingsToolWithKeyring : public test::WithStandInKeyring<test::SettingsTestHome> {
protected:
    void SetUp() override
    {
        SettingsTestHome::SetUp();
        ASSERT_TRUE(s_keyring->Ready()) << "no stand-in keyring: " << s_keyring->Said();
        ASSERT_EQ(Store()->Write("proxy_pwd", "KeyProxy1"), platform::SecretWrite::Done);
    }
    void TearDown() override
    {
        StandInKeyring::Control("AnswerNormally");
        StandInKeyring::Control("Return");
    }

    static std::unique_ptr<platform::SecretStore> Store()
    {
        return platform::MakeKeyringSecretStore(std::chrono::milliseconds(3000));
    }
    static std::string Keyring(const char* key)
    {
        const platform::SecretRead read = Store()->Read(key);
        if (read.Failed()) return "<unread>";
        return read.Outcome() == platform::SecretReadOutcome::NoEntry ? "<none>" : *read.Value();
    }

    struct Run {
        int status = -1;
        std::string out, err;
    };
    // The tool on this home, `input` on its standard input, `environment`
    // (an env(1) command) before it.
    Run Tool(const std::string& arguments, const std::string& input = "", const std::string& environment = "")
    {
        Run run;
        const std::string errors = home() + "/stderr.txt";
        run.out = RunCommand("printf '%s\\n' '" + input + "' | " + environment +
                                 " '" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home() + "' " + arguments +
                                 " 2>'" + errors + "'",
                             &run.status);
        run.err = ReadFile(errors);
        return run;
    }
    // The same while a watcher makes the stand-in's control call `control`
    // (a person, or a busy keyring's late answers) once the tool has said
    // `said` on its standard error (the watcher gives up after a while,
    // should that never be said).
    Run ToolAnsweredOnceItSays(const std::string& said, const std::string& control, const std::string& arguments,
                               const std::string& input = "")
    {
        const std::string errors = home() + "/stderr.txt";
        RunCommand("rm -f '" + errors + "'; (for i in $(seq 2400); do grep -q '" + said + "' '" + errors +
                   "' 2>/dev/null && break; sleep 0.05; done; dbus-send --session "
                   "--dest=org.freedesktop.secrets --type=method_call /test test.LateKeyring." +
                   control + ") >/dev/null 2>&1 &");
        return Tool(arguments, input);
    }
    // Every log line the tool wrote.
    std::string Logs() { return RunCommand("cat '" + home() + "'/data/logs/*.log 2>/dev/null"); }
};

}  // namespace

// With the keyring answering: --get prints the keyring's password, --set
// puts a new one there and empties the element (a text there would hide it).
TEST_F(SettingsToolWithKeyring, APasswordIsReadFromAndWrittenToTheKeyring)
{
    Run got = Tool("--get proxy_pwd");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "KeyProxy1\n");

    ASSERT_TRUE(WriteConfigValue(home(), "proxy_pwd", "FileProxy9"));  // left from a session without a keyring
    const Run set = Tool("--set proxy_pwd -", "NewProxy2");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(Keyring("proxy_pwd"), "NewProxy2");
    EXPECT_EQ(Keyring("proxy_conf_pwd"), "NewProxy2") << "the confirmation follows the proxy password";
    EXPECT_EQ(ReadConfigValue(home(), "//proxy_pwd"), "");
    EXPECT_EQ(ReadFile(configPath()).find("NewProxy2"), std::string::npos);
    got = Tool("--get proxy_pwd");
    EXPECT_EQ(got.out, "NewProxy2\n");

    const Run cleared = Tool("--set proxy_pwd ''");
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(Keyring("proxy_pwd"), "<none>");
    EXPECT_EQ(Keyring("proxy_conf_pwd"), "<none>");
    const std::string logs = Logs();
    for (const char* secret : {"KeyProxy1", "NewProxy2", "FileProxy9"})
        EXPECT_EQ(logs.find(secret), std::string::npos) << logs;
}

// A keyring that is there and fails (an error answer, NoSuchObject among
// them): --get fails with the reason, never an empty password; --set
// refuses, and the password goes into the settings file neither.
TEST_F(SettingsToolWithKeyring, AFailingKeyringIsAFailureNeverAnEmptyPasswordOrTheFile)
{
    for (const char* failing : {"FailAnswers", "NoSuchObjectAnswers"}) {
        SCOPED_TRACE(failing);
        StandInKeyring::Control(failing);
        const Run got = Tool("--get proxy_pwd");
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_NE(got.err.find("cannot get proxy_pwd: the keyring did not give the stored password"), std::string::npos)
            << got.err;

        const std::string before = ReadFile(configPath());
        const Run set = Tool("--set proxy_pwd -", "NewProxy2");
        EXPECT_EQ(set.status, 1);
        EXPECT_NE(set.err.find("plenk-settings: cannot set proxy_pwd: the keyring"), std::string::npos) << set.err;
        EXPECT_EQ(ReadFile(configPath()), before);
        StandInKeyring::Control("AnswerNormally");
        EXPECT_EQ(Keyring("proxy_pwd"), "KeyProxy1");
        const std::string logs = Logs();
        EXPECT_NE(logs.find("did not give the stored password of //proxy_pwd"), std::string::npos) << logs;
        for (const char* secret : {"KeyProxy1", "NewProxy2"}) EXPECT_EQ(logs.find(secret), std::string::npos) << logs;
    }
}

// Only a session with no Secret Service keeps the password in the settings
// file (kept to its owner); the keyring's old entry is not touched. Once the
// keyring is back, the next --set puts the password there and empties the
// element.
TEST_F(SettingsToolWithKeyring, WithoutASecretServiceThePasswordIsInTheFileUntilTheKeyringIsBack)
{
    StandInKeyring::Control("Vanish");
    const Run set = Tool("--set proxy_pwd -", "FileProxy9");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(ReadConfigValue(home(), "//proxy_pwd"), "FileProxy9");
    EXPECT_EQ(ReadConfigValue(home(), "//proxy_conf_pwd"), "FileProxy9");
    struct stat info {};
    ASSERT_EQ(::stat(configPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const Run got = Tool("--get proxy_pwd");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "FileProxy9\n");
    const Run none = Tool("--get auto_login_password");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "\n");
    StandInKeyring::Control("Return");
    EXPECT_EQ(Keyring("proxy_pwd"), "KeyProxy1");

    const Run back = Tool("--set proxy_pwd -", "KeyProxy3");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(Keyring("proxy_pwd"), "KeyProxy3");
    EXPECT_EQ(ReadConfigValue(home(), "//proxy_pwd"), "");
    const std::string logs = Logs();
    for (const char* secret : {"KeyProxy1", "FileProxy9", "KeyProxy3"})
        EXPECT_EQ(logs.find(secret), std::string::npos) << logs;
}

// Run with no session bus at all (from cron, su or ssh) the tool cannot ask
// the desktop keyring: an empty element is no answer. --get of a password
// fails and --set refuses, the file untouched, unless the element already
// holds the password: the file is then evidently its place.
TEST_F(SettingsToolWithKeyring, WithoutASessionBusAnEmptyElementIsNoAnswer)
{
    ASSERT_EQ(::mkdir((home() + "/no-runtime").c_str(), 0700), 0);
    const std::string noBus = "env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR='" + home() + "/no-runtime'";
    for (const char* key : {"proxy_pwd", "auto_login_password"}) {
        SCOPED_TRACE(key);
        const Run got = Tool(std::string("--get ") + key, "", noBus);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_NE(got.err.find(std::string("cannot get ") + key + ": no session bus"), std::string::npos) << got.err;
    }
    const std::string before = ReadFile(configPath());
    const Run refused = Tool("--set proxy_pwd -", "NewProxy2", noBus);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot set proxy_pwd: no session bus"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(configPath()), before);
    EXPECT_EQ(Keyring("proxy_pwd"), "KeyProxy1");
    EXPECT_EQ(Tool("--get port", "", noBus).status, 0) << "other settings are read as ever";

    ASSERT_TRUE(WriteConfigValue(home(), "proxy_pwd", "FileProxy9"));
    const Run got = Tool("--get proxy_pwd", "", noBus);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "FileProxy9\n");
    const Run set = Tool("--set proxy_pwd -", "FileProxy8", noBus);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(ReadConfigValue(home(), "//proxy_pwd"), "FileProxy8");
    EXPECT_EQ(ReadConfigValue(home(), "//proxy_conf_pwd"), "FileProxy8");
    EXPECT_EQ(Keyring("proxy_pwd"), "KeyProxy1");
    const std::string logs = Logs();
    for (const char* secret : {"KeyProxy1", "NewProxy2", "FileProxy9", "FileProxy8"})
        EXPECT_EQ(logs.find(secret), std::string::npos) << logs;
}

// A busy keyring makes the change at once but answers after the tool's
// give-up: the tool waits once more, says so, and its status says what the
// keyring holds; the proxy password and its confirmation end equal.
TEST_F(SettingsToolWithKeyring, AChangeTheKeyringAnswersLateIsNoRefusal)
{
    const struct {
        const char* what;
        const char* input;
        const char* holds;
    } cases[] = {{"a new password", "NewProxy2", "NewProxy2"}, {"a cleared password", "", "<none>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandInKeyring::Control("HoldWrites");
        const Run set =
            ToolAnsweredOnceItSays("did not answer the change", "ReleaseAnswers", "--set proxy_pwd -", c.input);
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_NE(set.err.find("did not answer the change of proxy_pwd in time"), std::string::npos) << set.err;
        StandInKeyring::Control("ReleaseAnswers");
        EXPECT_EQ(Keyring("proxy_pwd"), c.holds);
        EXPECT_EQ(Keyring("proxy_conf_pwd"), c.holds);
    }
}

// A locked keyring asks a person to unlock it: the tool says once that it
// waits for that, however long the person takes, and goes on once unlocked.
TEST_F(SettingsToolWithKeyring, TheToolSaysOnceThatItWaitsAtTheUnlockPrompt)
{
    StandInKeyring::Control("Lock");
    const Run got = ToolAnsweredOnceItSays("waiting for you to unlock", "AnswerPrompts", "--get proxy_pwd");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "KeyProxy1\n");
    const std::string notice = "waiting for you to unlock the desktop keyring";
    const std::size_t first = got.err.find(notice);
    EXPECT_NE(first, std::string::npos) << got.err;
    EXPECT_EQ(got.err.find(notice, first + 1), std::string::npos) << "said once: " << got.err;
}

// A session bus that takes the connection and never answers is no answer
// either, said as such, after the tool's give-up at most: --get of a
// password fails, --set and a clear refuse with the file byte for byte as it
// was, and the summary goes on with the password taken as empty for its run.
TEST_F(SettingsToolWithKeyring, ASessionBusThatDoesNotAnswerIsNoAnswer)
{
    const SilentSessionBus bus;
    ASSERT_TRUE(bus.Listening());
    const Run got = Tool("--get proxy_pwd", "", bus.Environment());
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("cannot get proxy_pwd: the session bus did not answer"), std::string::npos) << got.err;

    const std::string before = ReadFile(configPath());
    const struct {
        const char* what;
        const char* input;
        const char* said;
    } changes[] = {{"a new password", "NewProxy2", "a password does not go into the settings file"},
                   {"a clear", "", "it may still hold the password: nothing is cleared"}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const Run set = Tool("--set proxy_pwd -", change.input, bus.Environment());
        EXPECT_EQ(set.status, 1);
        EXPECT_NE(set.err.find("cannot set proxy_pwd: the session bus did not answer"), std::string::npos) << set.err;
        EXPECT_NE(set.err.find(change.said), std::string::npos) << set.err;
        EXPECT_EQ(ReadFile(configPath()), before);
    }

    const Run summary = Tool("", "", bus.Environment());
    EXPECT_TRUE(summary.status == 0 || summary.status == 1) << summary.status << ": " << summary.err;
    EXPECT_NE(summary.out.find("home folder:"), std::string::npos) << summary.out;
    const std::string logs = Logs();
    EXPECT_NE(logs.find("//proxy_pwd could not be read: the session bus did not answer"), std::string::npos) << logs;
    EXPECT_NE(logs.find("it is taken as empty for this run and not read again"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("read again when it is next needed"), std::string::npos) << logs;
    EXPECT_EQ(Keyring("proxy_pwd"), "KeyProxy1");
}

// A session bus that answers the greeting and then holds every later
// connection (a bus daemon stopped just after it answered): Qt's own
// connection is waited for no longer than the keyring's give-up, whatever
// answered before. --get fails, --set and a clear refuse, each with the bus's
// reason and the file byte for byte as it was; the summary goes on with the
// password unread, said in the log.
TEST_F(SettingsToolWithKeyring, ABusThatHoldsTheConnectionsAfterItsGreetingIsNoAnswer)
{
    const std::string standInBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(standInBus.rfind("unix:path=", 0), 0u) << standInBus;
    const std::string standInSocket = standInBus.substr(std::strlen("unix:path="));
    const std::string before = ReadFile(configPath());
    const struct {
        const char* what;
        const char* arguments;
        const char* input;
        const char* said;  // on standard error; none for the summary
    } runs[] = {{"--get", "--get proxy_pwd", "", "cannot get proxy_pwd: the session bus did not answer"},
                {"a new password", "--set proxy_pwd -", "NewProxy2", "cannot set proxy_pwd: the session bus did not answer"},
                {"a clear", "--set proxy_pwd -", "", "cannot set proxy_pwd: the session bus did not answer"},
                {"the summary", "", "", nullptr}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const SilentSessionBus bus(standInSocket);
        ASSERT_TRUE(bus.Listening());
        const Run done = Tool(run.arguments, run.input, bus.Environment());
        EXPECT_EQ(bus.Answered(), 1) << "the stand-in's bus answered the greeting";
        EXPECT_GE(bus.Held(), 1) << "the tool connected again and was held";
        if (run.said) {
            EXPECT_EQ(done.status, 1) << done.err;
            EXPECT_EQ(done.out, "");
            EXPECT_NE(done.err.find(run.said), std::string::npos) << done.err;
            EXPECT_EQ(ReadFile(configPath()), before);
        } else {
            // (It fills in the download folders, as every first load does.)
            EXPECT_TRUE(done.status == 0 || done.status == 1) << done.status << ": " << done.err;
            EXPECT_NE(done.out.find("home folder:"), std::string::npos) << done.out;
            EXPECT_EQ(ReadConfigValue(home(), "//proxy_pwd"), "");
        }
    }
    const std::string logs = Logs();
    EXPECT_NE(logs.find("//proxy_pwd could not be read: the session bus did not answer"), std::string::npos) << logs;
    EXPECT_EQ(Keyring("proxy_pwd"), "KeyProxy1");
}

// A session bus that answers the greeting and then turns the bus libraries'
// own connections away (refuses their log-in, or closes them) cannot be
// asked either, and that is not a session without a bus: --get fails, --set
// and a clear refuse, each naming the bus, the file byte for byte as it was.
TEST_F(SettingsToolWithKeyring, ABusThatTurnsTheLibrariesAwayAfterItsGreetingIsNoAnswer)
{
    const std::string standInBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(standInBus.rfind("unix:path=", 0), 0u) << standInBus;
    const std::string standInSocket = standInBus.substr(std::strlen("unix:path="));
    const std::string before = ReadFile(configPath());
    const struct {
        const char* what;
        const char* arguments;
        const char* input;
        const char* said;
    } runs[] = {{"--get", "--get proxy_pwd", "", "cannot get proxy_pwd: the session bus could not be reached"},
                {"a new password", "--set proxy_pwd -", "NewProxy2",
                 "cannot set proxy_pwd: the session bus could not be reached"},
                {"a clear", "--set proxy_pwd -", "", "cannot set proxy_pwd: the session bus could not be reached"}};
    for (const auto turnAway : {RefusingSessionBus::TurnAway::Rejected, RefusingSessionBus::TurnAway::Closed}) {
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string(run.what) +
                         (turnAway == RefusingSessionBus::TurnAway::Rejected ? ", log-in rejected" : ", closed"));
            const RefusingSessionBus bus(standInSocket, turnAway);
            ASSERT_TRUE(bus.Listening());
            const Run done = Tool(run.arguments, run.input, bus.Environment());
            EXPECT_EQ(bus.Passed(), 1) << "the stand-in's bus answered the greeting";
            EXPECT_GE(bus.TurnedAway(), 1) << "the tool connected again and was turned away";
            EXPECT_EQ(done.status, 1) << done.err;
            EXPECT_EQ(done.out, "");
            EXPECT_NE(done.err.find(run.said), std::string::npos) << done.err;
            EXPECT_EQ(ReadFile(configPath()), before);
        }
    }
    const std::string logs = Logs();
    EXPECT_NE(logs.find("//proxy_pwd could not be read: the session bus could not be reached"), std::string::npos)
        << logs;
    EXPECT_EQ(logs.find("NewProxy2"), std::string::npos) << logs;
    EXPECT_EQ(Keyring("proxy_pwd"), "KeyProxy1");
}

// With no session bus, or one that does not answer, the desktop keyring may
// hold the proxy password: a text left in its confirmation's element alone
// does not make the file its place, so neither a new password (which would
// land in clear in both elements) nor a clear goes into the file. A clear of
// a password the file does keep is made, and says the keyring may hold one.
TEST_F(SettingsToolWithKeyring, OnlyThePasswordsOwnElementMakesTheFileItsPlaceWhileTheKeyringCannotBeAsked)
{
    ASSERT_EQ(::mkdir((home() + "/no-runtime").c_str(), 0700), 0);
    const SilentSessionBus silent;
    ASSERT_TRUE(silent.Listening());
    const struct {
        const char* bus;
        std::string environment;
    } buses[] = {{"no session bus", "env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR='" + home() + "/no-runtime'"},
                 {"a session bus that does not answer", silent.Environment()}};
    for (const auto& bus : buses) {
        SCOPED_TRACE(bus.bus);
        ASSERT_TRUE(WriteConfigValues(home(), {{"proxy_pwd", ""}, {"proxy_conf_pwd", "Stale-Conf-1"}}));
        const std::string before = ReadFile(configPath());
        const Run set = Tool("--set proxy_pwd -", "NewProxy2", bus.environment);
        EXPECT_EQ(set.status, 1) << set.err;
        EXPECT_EQ(ReadFile(configPath()), before);
        const Run cleared = Tool("--set proxy_pwd -", "", bus.environment);
        EXPECT_EQ(cleared.status, 1) << cleared.err;
        EXPECT_NE(cleared.err.find("may still hold the password"), std::string::npos) << cleared.err;
        EXPECT_EQ(ReadFile(configPath()), before);

        ASSERT_TRUE(WriteConfigValue(home(), "proxy_pwd", "FileProxy9"));
        const Run clearedInFile = Tool("--set proxy_pwd -", "", bus.environment);
        EXPECT_EQ(clearedInFile.status, 0) << clearedInFile.err;
        EXPECT_NE(clearedInFile.err.find("may still hold one"), std::string::npos) << clearedInFile.err;
        EXPECT_EQ(ReadConfigValue(home(), "//proxy_pwd"), "");
        EXPECT_EQ(ReadConfigValue(home(), "//proxy_conf_pwd"), "");
        const std::string logs = Logs();
        for (const char* secret : {"NewProxy2", "Stale-Conf-1", "FileProxy9"})
            EXPECT_EQ(logs.find(secret), std::string::npos) << logs;
    }
    EXPECT_EQ(Keyring("proxy_pwd"), "KeyProxy1");
}
