// The preferences at a session bus that answers the greeting and then turns
// away the bus libraries' own connections (it refuses their log-in, or
// closes them): the desktop keyring, which holds the passwords, cannot be
// asked, and that is no session without a bus. A typed password is refused
// naming the bus, the settings file stays byte for byte, and a password
// read meanwhile is unread (read again when next needed), never empty.
#include "core/settings/SettingKeys.h"
#include "core/settings/StoredPassword.h"
#include "platform/secrets/SecretStore.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferenceDialogFixture.h"
#include "tests/support/KeyringBusDaemon.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RefusingSessionBus.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace plenk::test {
namespace {

constexpr const char* kKeysInTheKeyring[] = {"proxy_pwd", "proxy_conf_pwd", "auto_login_password"};

}  // namespace

void PrintTo(RefusingSessionBus::TurnAway turnAway, std::ostream* out)
{
    *out << (turnAway == RefusingSessionBus::TurnAway::Rejected ? "its log-in rejected" : "closed");
}

namespace {

// Qt makes its session bus connection once per process: each case is a test
// process of its own as ctest runs them.
class PreferencesAtABusThatTurnsAwayItsLibraries : public PreferenceDialog,
                                                   public ::testing::WithParamInterface<RefusingSessionBus::TurnAway> {
protected:
    void SetUp() override
    {
        PreferenceDialog::SetUp();
        ASSERT_TRUE(m_keyring.Ready()) << m_keyring.Said();
        // The passwords go into the keyring as the settings tool puts them there, their elements emptied.
        for (const auto& [key, value] : {std::pair{"proxy_pwd", "KeyProxy1"}, {"auto_login_password", "KeyLogin1"}}) {
            int status = -1;
            const std::string said = RunCommand(
                "echo '" + std::string(value) + "' | DBUS_SESSION_BUS_ADDRESS='" + m_keyring.Address() +
                    "' '" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home() + "' --set " + key + " - 2>&1",
                &status);
            ASSERT_EQ(status, 0) << said;
        }
        for (const char* key : kKeysInTheKeyring) ASSERT_EQ(ConfigText(key), "") << key;
        m_bus = std::make_unique<RefusingSessionBus>(m_keyring.SocketPath(), GetParam());
        ASSERT_TRUE(m_bus->Listening());
        setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->Address().c_str(), 1);
        platform::SetSecretStore(platform::MakeKeyringSecretStore(std::chrono::milliseconds(3000)));
    }
    void TearDown() override
    {
        platform::SetSecretStore(nullptr);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        PreferenceDialog::TearDown();
    }

    TempDir m_keyringDir;
    const KeyringBusDaemon m_keyring{m_keyringDir.path()};
    std::unique_ptr<RefusingSessionBus> m_bus;
};

TEST_P(PreferencesAtABusThatTurnsAwayItsLibraries, ATypedPasswordIsRefusedNamingTheBusAndNoneIsReadAsEmpty)
{
    LogCapture log;
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    EXPECT_TRUE(log.contains("//proxy_pwd could not be read: the session bus could not be reached")) << log.all();

    for (const char* key : kKeysInTheKeyring) {
        SCOPED_TRACE(key);
        const platform::SecretRead read = platform::StoredSecret(key, "");
        EXPECT_TRUE(read.Failed());
        EXPECT_FALSE(read.Value().has_value());
        EXPECT_NE(UnreadPasswordCause(read).find("the session bus could not be reached"), std::string::npos)
            << UnreadPasswordCause(read);
    }
    // The proxy's use goes without it for now and owes it a read at the next need.
    const SettingKey& proxy = SettingKeyOf(&AgentSettings::proxy_pwd);
    EXPECT_EQ(PasswordForUse(proxy, ""), "");
    EXPECT_TRUE(IsPasswordUnread(proxy));

    const std::string before = ReadFile(configPath());
    settings.proxy_pwd = settings.proxy_conf_pwd = "TypedProxy1";
    EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    EXPECT_EQ(ReadFile(configPath()), before);
    EXPECT_FALSE(log.contains("TypedProxy1"));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("ession bus could not be reached"), std::string::npos) << m_messages[0];
    EXPECT_NE(m_messages[0].find("proxy_pwd"), std::string::npos) << m_messages[0];
    for (const char* secret : {"KeyProxy1", "KeyLogin1"}) EXPECT_FALSE(log.contains(secret)) << secret;
}

INSTANTIATE_TEST_SUITE_P(TurnedAway, PreferencesAtABusThatTurnsAwayItsLibraries,
                         ::testing::Values(RefusingSessionBus::TurnAway::Rejected,
                                           RefusingSessionBus::TurnAway::Closed),
                         [](const ::testing::TestParamInfo<RefusingSessionBus::TurnAway>& info) {
                             return info.param == RefusingSessionBus::TurnAway::Rejected ? std::string("LogInRejected")
                                                                                         : std::string("Closed");
                         });

}  // namespace
}  // namespace plenk::test
