/*
 * Checks, against a real keyring, how passwords travel between the settings file, the preference
 * settings and the secret store. One test starts with passwords in clear text in the file, loads
 * and saves, then reads them back through both the preference loader and the agent loader. The
 * other makes a save fail and compares file and keyring with their state before it. The fixture
 * empties the keyring entries before each test, because the store outlives a single test.
 */
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingsFile.h"
#include "platform/secrets/SecretStore.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferenceTestHome.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>

using namespace plenk;
using plenk::test::ReadFile;

// Runs on a private session bus with a keyring of its own (with-keyring.sh).
namespace {

class PreferenceKeyring : public plenk::test::PreferenceTestHome {
protected:
    void SetUp() override
    {
        PreferenceTestHome::SetUp();
        // Without a keyring the passwords would have nowhere to move to, so setup stops here
        // instead of letting the tests fail later for an unclear reason.
        ASSERT_TRUE(platform::ActiveSecretStore().HasKeyring()) << "no keyring on the session bus";
        for (const char* key : kSecretKeys) platform::ActiveSecretStore().Write(key, "");
    }
    // Turns a read into one comparable string: a failed read and a missing entry get different
    // markers, and the value is dereferenced only once both are ruled out.
    static std::string Keyring(const char* key)
    {
        const platform::SecretRead read = platform::ActiveSecretStore().Read(key);
        if (read.Failed()) return "<unread>";
        return read.Outcome() == platform::SecretReadOutcome::NoEntry ? "<none>" : *read.Value();
    }
    static constexpr const char* kSecretKeys[] = {"proxy_pwd", "proxy_conf_pwd", "auto_login_password"};
};

}  // namespace

TEST_F(PreferenceKeyring, SecretsInTheFileMoveToTheKeyringAtTheNextSave)
{
    SetConfigText("proxy_pwd", "ProxySecret1");
    SetConfigText("proxy_conf_pwd", "ProxySecret1");
    SetConfigText("auto_login_password", "AutoSecret3");
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    EXPECT_EQ(settings.proxy_pwd, "ProxySecret1");
    ASSERT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));

    for (const char* key : kSecretKeys) EXPECT_EQ(ConfigText(key), "") << key;
    // Each password set above contains "Secret", so this one search covers them all, wherever in
    // the file they might appear.
    EXPECT_EQ(ReadFile(configPath()).find("Secret"), std::string::npos);
    EXPECT_EQ(Keyring("proxy_pwd"), "ProxySecret1");
    EXPECT_EQ(Keyring("auto_login_password"), "AutoSecret3");

    // Every reader takes them from the keyring: the dialog and the main program.
    PreferenceSettings again;
    ASSERT_TRUE(LoadPreferenceSettings(home(), again, secrets, Recorder()));
    EXPECT_EQ(again.proxy_conf_pwd, "ProxySecret1");
    EXPECT_EQ(again.auto_login_password, "AutoSecret3");
    AgentSettings agent;
    LoadAgentSettings(agent);
    EXPECT_EQ(agent.proxy_pwd, "ProxySecret1");
    EXPECT_EQ(agent.auto_login_password, "AutoSecret3");
    EXPECT_EQ(GetConnectionSettings().proxy_pwd, "ProxySecret1");
    // The agent load also filled the process-wide connection settings; resetting them keeps this
    // password out of later tests.
    SetConnectionSettings({});
}

TEST_F(PreferenceKeyring, FailingSaveLeavesFileAndKeyringAsTheyWere)
{
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    settings.proxy_pwd = settings.proxy_conf_pwd = "OldSecret";
    // This first save must succeed, so that the keyring holds "OldSecret" as the value the failing
    // save has to preserve.
    ASSERT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));

    settings.proxy_pwd = settings.proxy_conf_pwd = "NewSecret";
    settings.trascode_default_path = "refused\x01";  // a value XML cannot hold, after the passwords
    const std::string before = ReadFile(configPath());
    plenk::test::LogCapture log;
    EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    EXPECT_EQ(ReadFile(configPath()), before);
    EXPECT_EQ(Keyring("proxy_pwd"), "OldSecret");
    // Matches "OldSecret" and "NewSecret" alike, so neither may show up in the log.
    EXPECT_EQ(log.all().find("Secret"), std::string::npos) << log.all();
}
