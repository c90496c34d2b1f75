#include "core/log/Log.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferenceTestHome.h"

#include <gtest/gtest.h>

using namespace plenk;
using plenk::test::RunCommand;

namespace {

// The real logging library, writing daily files below this test's home.
class PreferenceSecretsLog : public plenk::test::PreferenceTestHome {
protected:
    void SetUp() override
    {
        PreferenceTestHome::SetUp();
        ResetLoggerEntryPoints();
        LoadLoggerLibraryFrom(PLENK_BINARY_DIR "/bin", home());
    }
    void TearDown() override { ResetLoggerEntryPoints(); }

    std::string LogsHolding(const std::string& text)
    {
        return RunCommand("grep -rl -- '" + text + "' '" + home() + "/data/logs'");
    }
};

}  // namespace

TEST_F(PreferenceSecretsLog, FailingSavesLogNoPassword)
{
    struct Case {
        const char* what;
        const char* refusedKey;  // a value XML cannot hold, or none
        bool removeWebRoot;
    } cases[] = {
        {"missing element", nullptr, true},
        {"refused password", "proxy_pwd", false},
        {"refused later text", "trascode_default_path", false},
    };
    const std::string shipped = plenk::test::ReadFile(configPath());
    for (const Case& c : cases) {
        plenk::test::WriteFile(configPath(), shipped);
        PreferenceSettings settings;
        PreferenceSecrets secrets;
        ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
        if (c.removeWebRoot) RemoveConfigKey("web_root");
        settings.proxy_pwd = "ProxySecret1";
        settings.proxy_conf_pwd = "ConfSecret2";
        settings.auto_login_password = "AutoSecret3";
        if (c.refusedKey && std::string(c.refusedKey) == "proxy_pwd") settings.proxy_pwd = "ProxySecret1\x01";
        if (c.refusedKey && std::string(c.refusedKey) == "trascode_default_path")
            settings.trascode_default_path = "x\x01";
        m_messages.clear();
        EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder())) << c.what;
        const std::string why = c.refusedKey ? "The value of " + std::string(c.refusedKey) +
                                                   " holds control characters that a settings file cannot hold."
                                             : "The settings file " + configPath() + " has no entry web_root.";
        EXPECT_EQ(m_messages, std::vector<std::string>{"Error trying to write config data.\n" + why}) << c.what;
        EXPECT_NE(RunCommand("cat '" + home() + "'/data/logs/*.log"), "") << c.what;
        for (const char* secret : {"ProxySecret1", "ConfSecret2", "AutoSecret3"})
            EXPECT_EQ(LogsHolding(secret), "") << c.what << ": " << secret;
    }
    EXPECT_NE(RunCommand("cat '" + home() + "'/data/logs/*.log")
                  .find("exception while trying to store value '********' in section '//proxy_pwd'"),
              std::string::npos);
}
