// The keyring asked again where it matters, over the stand-in keyring: a
// keyring absent at the start is found at the save, a locked keyring that
// does not answer or whose unlock the person dismisses holds each load up
// once, and a cleared proxy password takes its confirmation with it.
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/StoredPassword.h"
#include "platform/secrets/SecretStore.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferencesWithLateKeyring.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInKeyring.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

using namespace plenk;
using plenk::test::kGiveUp;
using plenk::test::kSecretFields;
using plenk::test::PreferencesWithLateKeyring;
using plenk::test::ReadFile;
using plenk::test::SecretField;
using plenk::test::StandInKeyring;

namespace {

void LoadAtStartUp()
{
    AgentSettings agent;
    LoadAgentSettings(agent);
    SetConnectionSettings({});
}

// The program's load while no keyring is on the bus (one that starts later).
void LoadWhileTheKeyringIsOffTheBus(AgentSettings& agent)
{
    StandInKeyring::Control("Vanish");
    platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
    LoadAgentSettings(agent);
}

// Counts the prompts the keyring shows and dismisses each, as a person who
// does not unlock the keyring.
class DismissingPerson {
public:
    DismissingPerson()
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_context, [this] {
            if (const unsigned shown = StandInKeyring::Count("ShownPrompts")) {
                m_prompts += shown;
                StandInKeyring::Control("DismissPrompts");
            }
        });
        m_poll.start(10);
    }
    unsigned TakePrompts() { return std::exchange(m_prompts, 0u); }

private:
    QObject m_context;
    QTimer m_poll;
    unsigned m_prompts = 0;
};

}  // namespace

// A keyring not on the bus while the program starts, back before
// Preferences opens or only at its save: the start-up goes without the
// passwords (no keyring then), and a password typed in Preferences goes to
// the keyring, never into the settings file.
// Each case is a start of its own: a password saved stays in use in its process.
class KeyringBackBeforeTheSave : public PreferencesWithLateKeyring, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyringBackBeforeTheSave, TakesTheTypedPassword)
{
    {
        // Back before Preferences opens, else only before the save.
        const struct {
            bool backBeforePreferences;
        } c{GetParam()};
        StoreEveryPassword();
        test::LogCapture log;
        AgentSettings agent;
        LoadWhileTheKeyringIsOffTheBus(agent);
        SetConnectionSettings({});
        EXPECT_EQ(agent.proxy_pwd, "") << "no keyring at the start";

        if (c.backBeforePreferences) StandInKeyring::Control("Return");
        PreferenceSettings settings;
        PreferenceSecrets secrets;
        ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
        EXPECT_EQ(settings.proxy_pwd, c.backBeforePreferences ? "StoredProxy1" : "");
        StandInKeyring::Control("Return");
        settings.proxy_pwd = settings.proxy_conf_pwd = "TypedProxy1";
        EXPECT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));

        EXPECT_EQ(m_messages, std::vector<std::string>{});
        EXPECT_EQ(Keyring("proxy_pwd"), "TypedProxy1");
        EXPECT_EQ(Keyring("proxy_conf_pwd"), "TypedProxy1");
        EXPECT_EQ(Keyring("auto_login_password"), "StoredAuto3");
        for (const char* key : {"proxy_pwd", "proxy_conf_pwd"}) EXPECT_EQ(ConfigText(key), "") << key;
        EXPECT_EQ(ReadFile(configPath()).find("TypedProxy1"), std::string::npos);
        for (const char* secret : {"TypedProxy1", "StoredProxy1", "StoredConf2", "StoredAuto3"})
            EXPECT_EQ(log.all().find(secret), std::string::npos) << log.all();
        m_messages.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(AKeyring, KeyringBackBeforeTheSave, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("BackBeforePreferencesOpens")
                                               : std::string("BackAtTheSave");
                         });

// A locked keyring whose calls are never answered shows no prompt: each load
// waits for it once, its three reads fail and are logged by key, and nothing
// says that a prompt waits. The next load, the keyring answering, reads them.
TEST_F(PreferencesWithLateKeyring, ALockedKeyringThatDoesNotAnswerHoldsEachLoadUpOnce)
{
    int waits = 0, notices = 0;
    platform::SetKeyringWaitScope([&](std::function<void()>) {
        ++waits;
        return std::shared_ptr<void>();
    });
    platform::SetKeyringPromptNotice([&] { ++notices; });
    const auto openPreferences = [this] {
        PreferenceSettings settings;
        PreferenceSecrets secrets;
        EXPECT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
        for (const SecretField& field : kSecretFields) EXPECT_TRUE(secrets.Unreadable(field.key)) << field.key;
    };
    const struct {
        const char* what;
        std::function<void()> run;
    } loads[] = {{"the start-up's load", LoadAtStartUp}, {"Preferences' opening", openPreferences}};
    StoreEveryPassword();
    StandInKeyring::Control("Lock");
    StandInKeyring::Control("HoldAnswers");
    for (const auto& load : loads) {
        SCOPED_TRACE(load.what);
        test::LogCapture log;
        waits = notices = 0;
        load.run();
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(notices, 0) << "no prompt was shown";
        ExpectFailedReadsLogged(log);
    }
    StandInKeyring::Control("ReleaseAnswers");
    StandInKeyring::Control("AnswerPrompts");
    AgentSettings agent;
    LoadAgentSettings(agent);
    SetConnectionSettings({});
    EXPECT_EQ(agent.proxy_pwd, "StoredProxy1");
    platform::SetKeyringPromptNotice({});
    platform::SetKeyringWaitScope({});
}

// The person dismisses the locked keyring's unlock prompt: one prompt per
// load and per save, each password of it a failed read logged by key, the
// typed one kept out of the settings file.
TEST_F(PreferencesWithLateKeyring, ADismissedUnlockIsAskedOncePerLoad)
{
    StoreEveryPassword();
    StandInKeyring::Control("Lock");
    DismissingPerson person;
    {
        test::LogCapture log;
        LoadAtStartUp();
        EXPECT_EQ(person.TakePrompts(), 1u) << "the start-up's load";
        ExpectFailedReadsLogged(log);
    }
    test::LogCapture log;
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    EXPECT_EQ(person.TakePrompts(), 1u) << "Preferences' opening";
    ExpectFailedReadsLogged(log);

    for (const SecretField& field : kSecretFields) settings.*field.member = field.typed;
    EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    EXPECT_EQ(person.TakePrompts(), 1u) << "the save";
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("did not give the stored password of proxy_pwd"), std::string::npos) << m_messages[0];
    for (const SecretField& field : kSecretFields) {
        EXPECT_EQ(ReadFile(configPath()).find(field.typed), std::string::npos) << field.key;
        EXPECT_EQ(log.all().find(field.typed), std::string::npos) << log.all();
    }
    StandInKeyring::Control("AnswerPrompts");
    for (const SecretField& field : kSecretFields) EXPECT_EQ(Keyring(field.key), field.stored) << field.key;
}

// The user empties the proxy password and saves: its confirmation goes with
// it, from the field at once and from where it is stored (the keyring, or
// the settings file where the session has no Secret Service); the dialog
// opened again shows no masked copy of the old password.
TEST_F(PreferencesWithLateKeyring, AClearedProxyPasswordTakesItsConfirmationWithIt)
{
    for (const bool keyring : {true, false}) {
        SCOPED_TRACE(keyring ? "in the keyring" : "in the settings file");
        StoreEveryPassword();
        if (keyring) {
            ASSERT_EQ(platform::ActiveSecretStore().Write("proxy_conf_pwd", "StoredProxy1"),
                      platform::SecretWrite::Done);
        } else {
            StandInKeyring::Control("Vanish");
            platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
            SetConfigText("proxy_pwd", "FileProxy9");
            SetConfigText("proxy_conf_pwd", "FileProxy9");
        }
        {
            auto dialog = Open();
            dialog->OnPageButton(kPageConnection);
            QLineEdit* password = PageControl<QLineEdit>(*dialog, kPageConnection, 1073);
            const QLineEdit* confirmation = PageControl<QLineEdit>(*dialog, kPageConnection, 1074);
            ASSERT_FALSE(confirmation->text().isEmpty());
            Retype(password, "x");
            QTest::keyClick(password, Qt::Key_Backspace);
            EXPECT_EQ(confirmation->text(), QString());
            EXPECT_FALSE(confirmation->isEnabled());
            m_boxes.Clear();
            dialog->OnOK();
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
        }
        if (keyring) {
            for (const char* key : {"proxy_pwd", "proxy_conf_pwd"}) EXPECT_EQ(Keyring(key), "<none>") << key;
            EXPECT_EQ(Keyring("auto_login_password"), "StoredAuto3");
        }
        for (const char* key : {"proxy_pwd", "proxy_conf_pwd"}) EXPECT_EQ(ConfigText(key), "") << key;
        auto again = Open();
        EXPECT_EQ(PageControl<QLineEdit>(*again, kPageConnection, 1074)->text(), QString());
        again.reset();
        StandInKeyring::Control("Return");
        platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
    }
}

// A keyring that starts after the program (a password manager in the same
// autostart): the start-up takes its passwords as empty for now, says so by
// key with why, and reads them again when they are next needed, without
// waiting for anybody, the proxy's into the connection values.
TEST_F(PreferencesWithLateKeyring, APasswordTheStartUpCouldNotHaveIsReadWhenNextNeeded)
{
    StoreEveryPassword();
    test::LogCapture log;
    AgentSettings agent;
    LoadWhileTheKeyringIsOffTheBus(agent);
    EXPECT_EQ(GetConnectionSettings().proxy_pwd, "");
    for (const SecretField& field : kSecretFields)
        EXPECT_TRUE(log.contains("the stored password of //" + std::string(field.key) +
                                 " could not be read: no keyring (Secret Service) is on the session bus yet"))
            << field.key << "\n"
            << log.all();
    // Each owed password read again, as the program asks when it next needs
    // it; the answers come on the program's loop.
    const auto readAgain = [this](const char* key) -> std::string {
        std::optional<std::optional<std::string>> answer;
        if (!ReadUnreadPasswordWithoutWaiting(*FindSettingKey(key), home(),
                                              [&](const std::optional<std::string>& password) { answer = password; }))
            return "<none owed>";
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, test::kHangGuardMs)) << key;
        return answer && *answer ? **answer : "<unread>";
    };
    for (const SecretField& field : kSecretFields) {
        EXPECT_EQ(readAgain(field.key), "<unread>") << "the keyring is not back yet";
        EXPECT_TRUE(IsPasswordUnread(*FindSettingKey(field.key))) << field.key;
    }
    EXPECT_EQ(GetConnectionSettings().proxy_pwd, "");

    StandInKeyring::Control("Return");
    for (const SecretField& field : kSecretFields) EXPECT_EQ(readAgain(field.key), field.stored);
    EXPECT_EQ(GetConnectionSettings().proxy_pwd, "StoredProxy1");
    for (const SecretField& field : kSecretFields)
        EXPECT_EQ(readAgain(field.key), "<none owed>") << "nothing is left to read";
    for (const char* secret : {"StoredProxy1", "StoredConf2", "StoredAuto3"})
        EXPECT_EQ(log.all().find(secret), std::string::npos) << log.all();
    SetConnectionSettings({});
}
