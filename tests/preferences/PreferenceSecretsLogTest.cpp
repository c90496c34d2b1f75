/*
 * Makes preference saves fail in four ways with the real logging library loaded, and checks that
 * none of the typed passwords reaches the daily log files. Each case starts from the shipped
 * settings file, loads it, spoils one thing and saves; the one message shown must give the exact
 * cause. The log files are then searched for each secret.
 */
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
        // The base makes the home first, because its path is handed to the loader. Entry points
        // left from an earlier load are dropped before the library is loaded again.
        PreferenceTestHome::SetUp();
        ResetLoggerEntryPoints();
        LoadLoggerLibraryFrom(PLENK_BINARY_DIR "/bin", home());
    }
    void TearDown() override { ResetLoggerEntryPoints(); }

    std::string LogsHolding(const std::string& text)
    {
        // With -l grep prints only the names of matching files, so an empty answer means no log
        // holds the text.
        return RunCommand("grep -rl -- '" + text + "' '" + home() + "/data/logs'");
    }
};

}  // namespace

TEST_F(PreferenceSecretsLog, FailingSavesLogNoPassword)
{
    // No session bus here: the file takes a password only where its own
    // element keeps one, and refuses any other, naming what stood in the way.
    struct Case {
        const char* what;
        const char* refusedKey;  // a value XML cannot hold, or none
        bool removeWebRoot;
        bool fileKeepsPasswords = true;
    } cases[] = {
        {"missing element", nullptr, true},
        {"refused password", "proxy_pwd", false},
        {"refused later text", "trascode_default_path", false},
        {"no keyring to ask", nullptr, false, false},
    };
    const std::string shipped = plenk::test::ReadFile(configPath());
    for (const Case& c : cases) {
        plenk::test::WriteFile(configPath(), shipped);
        // Kept0 in the elements gets the save past the keyring question, so the case's own fault
        // is what stops it.
        if (c.fileKeepsPasswords)
            for (const char* key : {"proxy_pwd", "auto_login_password"}) SetConfigText(key, "Kept0");
        PreferenceSettings settings;
        PreferenceSecrets secrets;
        ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
        // Taken out after the load, which has to succeed, so that the save is the first to miss
        // it.
        if (c.removeWebRoot) RemoveConfigKey("web_root");
        settings.proxy_pwd = "ProxySecret1";
        settings.proxy_conf_pwd = "ConfSecret2";
        settings.auto_login_password = "AutoSecret3";
        if (c.refusedKey && std::string(c.refusedKey) == "proxy_pwd") settings.proxy_pwd = "ProxySecret1\x01";
        if (c.refusedKey && std::string(c.refusedKey) == "trascode_default_path")
            settings.trascode_default_path = "x\x01";
        m_messages.clear();
        EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder())) << c.what;
        const std::string why =
            c.refusedKey ? "The value of " + std::string(c.refusedKey) +
                               " holds control characters that a settings file cannot hold."
            : c.removeWebRoot ? "The settings file " + configPath() + " has no entry web_root."
                              : "The password of proxy_pwd is not stored: no session bus: the desktop keyring cannot "
                                "be asked, and a password does not go into the settings file while the keyring may "
                                "hold it.";
        EXPECT_EQ(m_messages, std::vector<std::string>{"Error trying to write config data.\n" + why}) << c.what;
        // Without this, a logger that wrote nothing would pass the search below.
        EXPECT_NE(RunCommand("cat '" + home() + "'/data/logs/*.log"), "") << c.what;
        for (const char* secret : {"ProxySecret1", "ConfSecret2", "AutoSecret3"})
            EXPECT_EQ(LogsHolding(secret), "") << c.what << ": " << secret;
    }
    // The refused value is logged masked; the line comes from the second case.
    EXPECT_NE(RunCommand("cat '" + home() + "'/data/logs/*.log")
                  .find("exception while trying to store value '********' in section '//proxy_pwd'"),
              std::string::npos);
}
