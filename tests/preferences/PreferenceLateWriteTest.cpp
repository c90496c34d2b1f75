// A busy keyring that makes a change at once but answers it only after the
// give-up: the save learns what the keyring holds rather than take the
// change for refused, puts back what it cannot confirm with a wait of its
// own, says what it could not put back, and the proxy password and its
// confirmation never end different.
#include "platform/secrets/SecretStore.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferencesWithLateKeyring.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInKeyring.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plenk;
using plenk::test::PreferencesWithLateKeyring;
using plenk::test::ReadFile;
using plenk::test::StandInKeyring;

TEST_F(PreferencesWithLateKeyring, AChangeAnsweredLateIsLearnedAndTheProxyPairStaysEqual)
{
    const struct {
        const char* what;
        const char* typed;  // empty: the password is cleared
        bool answersLate;   // else only after the save has ended
        bool saved;
        const char* pairHolds;
    } cases[] = {
        {"a new password answered late", "TypedProxy1", true, true, "TypedProxy1"},
        {"a cleared password answered late", "", true, true, "<none>"},
        {"a new password answered after the save", "TypedProxy1", false, false, "StoredProxy1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreEveryPassword();
        ASSERT_EQ(platform::ActiveSecretStore().Write("proxy_conf_pwd", "StoredProxy1"), platform::SecretWrite::Done);
        PreferenceSettings settings;
        PreferenceSecrets secrets;
        ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
        settings.proxy_pwd = settings.proxy_conf_pwd = c.typed;
        test::LogCapture log;
        platform::SetKeyringLateWriteNotice([&](const std::string&) {
            if (c.answersLate) StandInKeyring::Control("ReleaseAnswers");
        });
        StandInKeyring::Control("HoldWrites");
        m_messages.clear();
        EXPECT_EQ(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()), c.saved);
        platform::SetKeyringLateWriteNotice({});
        if (c.saved) {
            EXPECT_EQ(m_messages, std::vector<std::string>{});
        } else {
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_NE(m_messages[0].find("did not answer whether it took the password of proxy_pwd"), std::string::npos)
                << m_messages[0];
            // Its put-back waits behind the unanswered change: not confirmed, and said.
            EXPECT_NE(m_messages[0].find("did not confirm that it put back the stored password of proxy_pwd"),
                      std::string::npos)
                << m_messages[0];
        }
        StandInKeyring::Control("ReleaseAnswers");
        // A read runs after every keyring call before it: the late ones have ended.
        EXPECT_EQ(Keyring("proxy_pwd"), c.pairHolds);
        EXPECT_EQ(Keyring("proxy_conf_pwd"), c.pairHolds);
        EXPECT_EQ(Keyring("auto_login_password"), "StoredAuto3");
        EXPECT_EQ(ReadFile(configPath()).find("TypedProxy1"), std::string::npos);
        for (const char* secret : {"TypedProxy1", "StoredProxy1", "StoredAuto3"})
            EXPECT_EQ(log.all().find(secret), std::string::npos) << log.all();
    }
}
