// plenk-settings reads and writes passwords through the same secret store as
// the programs, here the stand-in keyring (late_keyring.py) on a bus of the
// test program's own, which the tool reaches as a child process.
#include "core/settings/SettingsFile.h"
#include "platform/secrets/SecretStore.h"
#include "tests/core/settings/SettingsTestHome.h"
#include "tests/support/StandInKeyring.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace plenk;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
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
