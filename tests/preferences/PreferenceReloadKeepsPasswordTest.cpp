// A password the program had in use is kept by a reload of the settings that
// cannot read it (the keyring holds its answers, as a stalled session bus
// does): a Preferences save, unrelated or refused, is followed by such a
// reload, and an empty proxy password would go to the proxy from then on.
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/StoredPassword.h"
#include "platform/secrets/SecretStore.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferencesWithLateKeyring.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInKeyring.h"

#include <gtest/gtest.h>
#include <string>

using namespace plenk;
using namespace plenk::test;

namespace {

// The reload that follows Preferences' OK.
std::string ProxyPasswordAfterAReload(bool& unread)
{
    AgentSettings agent;
    LoadAgentSettings(agent);
    unread = IsPasswordUnread(SettingKeyOf(&AgentSettings::proxy_pwd));
    EXPECT_EQ(agent.proxy_pwd, GetConnectionSettings().proxy_pwd);
    return GetConnectionSettings().proxy_pwd;
}

}  // namespace

TEST_F(PreferencesWithLateKeyring, AReloadThatCannotReadThePasswordKeepsTheOneInUse)
{
    StoreEveryPassword();
    LogCapture log;
    bool unread = true;
    ASSERT_EQ(ProxyPasswordAfterAReload(unread), "StoredProxy1");
    EXPECT_FALSE(unread);

    StandInKeyring::Control("HoldAnswers");
    // An unrelated change saved, then a typed password the held keyring refuses.
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    LoadPreferenceSettings(home(), settings, secrets, Recorder());
    settings.keep_days_log = "9";
    EXPECT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    EXPECT_EQ(ProxyPasswordAfterAReload(unread), "StoredProxy1");
    EXPECT_FALSE(unread) << "a password in use is not owed a read";
    settings.proxy_pwd = settings.proxy_conf_pwd = "TypedProxy1";
    EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    EXPECT_EQ(ProxyPasswordAfterAReload(unread), "StoredProxy1");

    // A password the keyring took is the one in use from then on, kept by
    // the next reload that cannot read it.
    StandInKeyring::Control("ReleaseAnswers");
    platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
    LoadPreferenceSettings(home(), settings, secrets, Recorder());
    settings.proxy_pwd = settings.proxy_conf_pwd = "TypedProxy2";
    ASSERT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    StandInKeyring::Control("HoldAnswers");
    EXPECT_EQ(ProxyPasswordAfterAReload(unread), "TypedProxy2");
    // One line says what follows the failed read: the password in use is kept, not taken as empty.
    EXPECT_TRUE(
        log.contains("stored password of //proxy_pwd (it did not answer in time, or refused); the password "
                     "in use is kept until a read gives it again"))
        << log.all();
    EXPECT_FALSE(log.contains("taken as empty")) << log.all();
    for (const char* secret : {"StoredProxy1", "TypedProxy1", "TypedProxy2"})
        EXPECT_FALSE(log.contains(secret)) << secret;
    SetConnectionSettings({});
}
