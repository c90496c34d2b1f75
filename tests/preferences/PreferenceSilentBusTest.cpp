// The preferences at a session bus that takes the connection and does not
// answer: the desktop keyring cannot be asked, so a typed password is
// refused, the refusal says why (the bus, not the keyring), and the settings
// file stays byte for byte.
#include "platform/secrets/SecretStore.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferenceDialogFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SilentSessionBus.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace plenk::test {
namespace {

class PreferencesAtASilentBus : public PreferenceDialog {
protected:
    void SetUp() override
    {
        PreferenceDialog::SetUp();
        ASSERT_TRUE(m_bus.Listening());
        setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str(), 1);
        platform::SetSecretStore(platform::MakeKeyringSecretStore(std::chrono::milliseconds(300)));
    }
    void TearDown() override
    {
        platform::SetSecretStore(nullptr);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        PreferenceDialog::TearDown();
    }

    const SilentSessionBus m_bus;
};

TEST_F(PreferencesAtASilentBus, ATypedPasswordIsRefusedNamingTheBus)
{
    LogCapture log;
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    EXPECT_TRUE(log.contains("//proxy_pwd could not be read: the session bus did not answer")) << log.all();
    const std::string before = ReadFile(configPath());
    settings.proxy_pwd = settings.proxy_conf_pwd = "TypedProxy1";
    EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("ession bus did not answer"), std::string::npos) << m_messages[0];
    EXPECT_NE(m_messages[0].find("proxy_pwd"), std::string::npos) << m_messages[0];
    EXPECT_EQ(m_messages[0].find("keyring did not give"), std::string::npos) << m_messages[0];
    EXPECT_EQ(ReadFile(configPath()), before);
    EXPECT_FALSE(log.contains("TypedProxy1"));
}

}  // namespace
}  // namespace plenk::test
