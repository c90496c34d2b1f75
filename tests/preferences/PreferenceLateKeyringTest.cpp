// Stored passwords in a keyring that stops answering (the stand-in keyring,
// tests/platform/secrets/late_keyring.py): a read that gave up is not an empty
// password. Preferences keeps such a password as stored unless the user
// replaced it, says so in its field, and the log names the key, never a value.
#include "core/settings/SettingsFile.h"
#include "platform/secrets/SecretStore.h"
#include "preferences/logic/ConnectPageRules.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferencesWithLateKeyring.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInKeyring.h"

#include <QCheckBox>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;
using namespace std::chrono_literals;
using plenk::test::kGiveUp;
using plenk::test::kSecretFields;
using plenk::test::PreferencesWithLateKeyring;
using plenk::test::ReadFile;
using plenk::test::SecretField;
using plenk::test::StandInKeyring;

// The load, what the user does, and a save with YES, as the dialog runs them.
TEST_F(PreferencesWithLateKeyring, ASavedPasswordChangesOnlyWhereTheUserChangedIt)
{
    enum class User { ChangesAnUnrelatedSetting, TypesNewOnes, ClearsThemOnPurpose };
    const struct {
        const char* what;
        bool readsGiveUp;  // the keyring stops answering while Preferences reads
        bool saveHeld;     // and while it saves
        User does;
        const char* expected;  // each key's entry after the save: stored, typed or none
    } cases[] = {
        {"reads gave up, an unrelated setting saved", true, false, User::ChangesAnUnrelatedSetting, "stored"},
        {"reads gave up, new ones typed", true, false, User::TypesNewOnes, "typed"},
        {"reads gave up, cleared on purpose", true, false, User::ClearsThemOnPurpose, "none"},
        {"read, an unrelated setting saved while the keyring waits", false, true, User::ChangesAnUnrelatedSetting,
         "stored"},
        {"read, new ones typed", false, false, User::TypesNewOnes, "typed"},
        {"read, cleared", false, false, User::ClearsThemOnPurpose, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreEveryPassword();
        test::LogCapture log;
        PreferenceSettings settings;
        PreferenceSecrets secrets;
        if (c.readsGiveUp) StandInKeyring::Control("HoldAnswers");
        ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
        StandInKeyring::Control("ReleaseAnswers");
        for (const SecretField& field : kSecretFields) {
            EXPECT_EQ(settings.*field.member, c.readsGiveUp ? "" : field.stored) << field.key;
            EXPECT_EQ(secrets.Unreadable(field.key), c.readsGiveUp) << field.key;
        }

        const PreferenceSettings loaded = settings;
        for (const SecretField& field : kSecretFields) {
            if (c.does == User::TypesNewOnes) settings.*field.member = field.typed;
            if (c.does == User::ClearsThemOnPurpose) {
                settings.*field.member = "";
                // Where the field was empty already, the user's edit is what says so.
                if (c.readsGiveUp) {
                    EXPECT_TRUE(secrets.Replace(field.key));
                }
            }
        }
        settings.add_audio_cartChunk = !loaded.add_audio_cartChunk;
        if (c.saveHeld) StandInKeyring::Control("HoldAnswers");
        EXPECT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
        StandInKeyring::Control("ReleaseAnswers");

        EXPECT_EQ(m_messages, std::vector<std::string>{});
        EXPECT_EQ(ConfigText("add_audio_cartChunk"), loaded.add_audio_cartChunk ? "no" : "yes");
        for (const SecretField& field : kSecretFields) {
            const std::string expected = std::string(c.expected) == "stored"  ? field.stored
                                         : std::string(c.expected) == "typed" ? field.typed
                                                                              : "<none>";
            EXPECT_EQ(Keyring(field.key), expected) << field.key;
            EXPECT_EQ(ConfigText(field.key), "") << field.key;
        }
        if (c.readsGiveUp) {
            ExpectFailedReadsLogged(log);
        } else {
            EXPECT_FALSE(log.contains("did not give the stored password")) << log.all();
        }
        m_messages.clear();
    }
}

// The program's own load only uses its passwords: one the keyring did not
// give goes without for that load, logged, and stays stored. The load waits
// for the keyring once, not once per password. A keyring that did not answer
// its first question either is not taken for none: the next load, once it
// answers, has the passwords.
// Each case is a start of its own: a password a load had stays in use in its process.
class ProgramsLoadAtAKeyringThatStopsAnswering : public PreferencesWithLateKeyring,
                                                 public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramsLoadAtAKeyringThatStopsAnswering, LogsAPasswordTheKeyringDidNotGiveAndReadsItOnceItAnswers)
{
    int waits = 0;
    platform::SetKeyringWaitScope([&](std::function<void()>) {
        ++waits;
        return std::shared_ptr<void>();
    });
    {
        // Whether the keyring answered the store's first question before it stopped.
        const struct {
            bool foundBefore;
        } c{GetParam()};
        StoreEveryPassword();
        if (!c.foundBefore) platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
        test::LogCapture log;
        StandInKeyring::Control("HoldAnswers");
        waits = 0;
        AgentSettings agent;
        LoadAgentSettings(agent);
        StandInKeyring::Control("ReleaseAnswers");
        EXPECT_EQ(waits, 1) << "one give-up for the whole load";
        EXPECT_EQ(agent.proxy_pwd, "");
        EXPECT_EQ(agent.auto_login_password, "");
        ExpectFailedReadsLogged(log);

        LoadAgentSettings(agent);
        EXPECT_EQ(agent.proxy_pwd, "StoredProxy1");
        EXPECT_EQ(agent.proxy_conf_pwd, "StoredConf2");
        EXPECT_EQ(agent.auto_login_password, "StoredAuto3");
        SetConnectionSettings({});
    }
    platform::SetKeyringWaitScope({});
}

INSTANTIATE_TEST_SUITE_P(TheProgramsLoad, ProgramsLoadAtAKeyringThatStopsAnswering, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("StopsAnsweringOnceFound")
                                               : std::string("DoesNotAnswerFromTheStart");
                         });

// A keyring that answers every call with an error (a locked keyring whose
// unlock was refused can), from the store's first call or once found, is
// there and failed: each password reads as unreadable, logged by key; a
// password typed then is not written into the settings file in clear, the
// save stops with its message and the keyring keeps the stored ones. Once the
// keyring answers again, the passwords read and a new one goes to it.
TEST_F(PreferencesWithLateKeyring, AKeyringAnsweringWithErrorsKeepsTypedPasswordsOutOfTheFile)
{
    for (const bool fromTheFirstCall : {true, false}) {
        SCOPED_TRACE(fromTheFirstCall ? "errors from the first call" : "errors once found");
        StoreEveryPassword();
        if (fromTheFirstCall) platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
        test::LogCapture log;
        StandInKeyring::Control("FailAnswers");
        PreferenceSettings settings;
        PreferenceSecrets secrets;
        ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
        for (const SecretField& field : kSecretFields) {
            EXPECT_EQ(settings.*field.member, "") << field.key;
            EXPECT_TRUE(secrets.Unreadable(field.key)) << field.key;
        }
        ExpectFailedReadsLogged(log);

        for (const SecretField& field : kSecretFields) settings.*field.member = field.typed;
        EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_NE(m_messages[0].find("did not give the stored password of proxy_pwd"), std::string::npos)
            << m_messages[0];
        const std::string file = ReadFile(configPath());
        for (const SecretField& field : kSecretFields) {
            EXPECT_EQ(ConfigText(field.key), "") << field.key;
            EXPECT_EQ(file.find(field.typed), std::string::npos) << field.key;
            EXPECT_EQ(log.all().find(field.typed), std::string::npos) << log.all();
        }

        StandInKeyring::Control("AnswerNormally");
        for (const SecretField& field : kSecretFields) EXPECT_EQ(Keyring(field.key), field.stored) << field.key;
        PreferenceSettings again;
        PreferenceSecrets againSecrets;
        ASSERT_TRUE(LoadPreferenceSettings(home(), again, againSecrets, Recorder()));
        EXPECT_EQ(again.proxy_pwd, "StoredProxy1");
        again.proxy_pwd = "TypedProxy1";
        EXPECT_TRUE(SavePreferenceSettings(home(), again, againSecrets, ShippedMediaHostTable(), Recorder()));
        EXPECT_EQ(Keyring("proxy_pwd"), "TypedProxy1");
        EXPECT_EQ(ConfigText("proxy_pwd"), "");
        m_messages.clear();
    }
}

// A password still in the settings file (it moves to the keyring at a save
// the keyring answers) stays there while the keyring answers with errors
// from its first call:
// an unrelated change saves, the file keeps it as it was.
TEST_F(PreferencesWithLateKeyring, APasswordStillInTheFileStaysThereWhileTheKeyringFails)
{
    StoreEveryPassword();
    SetConfigText("proxy_pwd", "FileProxy9");
    platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
    StandInKeyring::Control("FailAnswers");
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    EXPECT_EQ(settings.proxy_pwd, "FileProxy9");
    settings.add_audio_cartChunk = !settings.add_audio_cartChunk;
    EXPECT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    EXPECT_EQ(ConfigText("proxy_pwd"), "FileProxy9");
    StandInKeyring::Control("AnswerNormally");
    EXPECT_EQ(Keyring("proxy_pwd"), "StoredProxy1");
}

// A session bus with no Secret Service on it is a session without a keyring:
// the passwords stay in the settings file, which is kept to its owner.
TEST_F(PreferencesWithLateKeyring, NoSecretServiceOnTheBusKeepsThePasswordsInTheFile)
{
    StandInKeyring::Control("Vanish");
    platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    for (const SecretField& field : kSecretFields) settings.*field.member = field.typed;
    EXPECT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    StandInKeyring::Control("Return");
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    for (const SecretField& field : kSecretFields) EXPECT_EQ(ConfigText(field.key), field.typed) << field.key;
    struct stat info {};
    ASSERT_EQ(::stat(configPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The dialog itself, while the keyring does not answer or answers with
// errors (from its first call; NoSuchObject among them, also only on its
// secret reads while its search lists the entries): each password field says
// that its stored value could not be read; an unrelated change saved keeps
// every password, and the proxy password the user empties on purpose is
// removed with its confirmation, the automatic log-in password kept.
TEST_F(PreferencesWithLateKeyring, TheDialogShowsAnUnreadablePasswordAndKeepsItUnlessReplaced)
{
    const struct {
        const char* what;
        const char* fails;         // what the keyring does while the dialog opens
        const char* answers;       // and how it answers again
        bool clearsProxyPassword;  // else only "Add Cart Chunk Data" changes
    } cases[] = {{"held, an unrelated setting", "HoldAnswers", "ReleaseAnswers", false},
                 {"held, the proxy password cleared on purpose", "HoldAnswers", "ReleaseAnswers", true},
                 {"errors, an unrelated setting", "FailAnswers", "AnswerNormally", false},
                 {"errors, the proxy password cleared on purpose", "FailAnswers", "AnswerNormally", true},
                 {"NoSuchObject, an unrelated setting", "NoSuchObjectAnswers", "AnswerNormally", false},
                 {"NoSuchObject on the secret reads, the proxy password cleared on purpose", "NoSuchObjectSecrets",
                  "AnswerNormally", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreEveryPassword();
        // Errors from the store's first call; a held keyring once found.
        if (std::string(c.fails) != "HoldAnswers") platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
        test::LogCapture log;
        StandInKeyring::Control(c.fails);
        auto dialog = Open();
        StandInKeyring::Control(c.answers);
        // The proxy password, its confirmation, the automatic log-in password and its confirmation.
        for (int id : {1073, 1074, 1264, 1470}) {
            const QLineEdit* edit = PageControl<QLineEdit>(*dialog, kPageConnection, id);
            EXPECT_EQ(edit->text(), QString()) << id;
            EXPECT_EQ(edit->placeholderText().toStdString(), kUnreadablePasswordNotice) << id;
        }
        if (c.clearsProxyPassword) {
            dialog->OnPageButton(kPageConnection);
            QLineEdit* password = PageControl<QLineEdit>(*dialog, kPageConnection, 1073);
            Retype(password, "x");
            QTest::keyClick(password, Qt::Key_Backspace);
            EXPECT_EQ(password->placeholderText(), QString()) << "the field now shows what is stored";
        } else {
            dialog->OnPageButton(kPageDownload);
            QTest::mouseClick(PageControl<QCheckBox>(*dialog, kPageDownload, 1064), Qt::LeftButton);
        }
        m_boxes.Clear();
        dialog->OnOK();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(m_boxes.Texts(),
                  std::vector<std::string>{"The data has been changed. Do you want to save the changes?"});
        for (const SecretField& field : kSecretFields) {
            const bool removed = c.clearsProxyPassword && std::string(field.key) != "auto_login_password";
            EXPECT_EQ(Keyring(field.key), removed ? "<none>" : field.stored) << field.key;
        }
        ExpectFailedReadsLogged(log);
    }
}
