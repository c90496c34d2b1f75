#pragma once
// The preferences' settings home over the stand-in keyring
// (tests/platform/secrets/late_keyring.py) on a bus of the test program's own.
#include "platform/secrets/SecretStore.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferenceDialogFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInKeyring.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace plenk::test {

// Long enough for the stand-in to answer the calls it does not hold on a busy machine.
inline constexpr std::chrono::milliseconds kGiveUp{3000};

// Every password the preferences load and save: what the keyring holds
// before, and what the user types as a new one.
struct SecretField {
    const char* key;
    std::string PreferenceSettings::*member;
    const char* stored;
    const char* typed;
};
inline const SecretField kSecretFields[] = {
    {"proxy_pwd", &PreferenceSettings::proxy_pwd, "StoredProxy1", "TypedProxy1"},
    {"proxy_conf_pwd", &PreferenceSettings::proxy_conf_pwd, "StoredConf2", "TypedConf2"},
    {"auto_login_password", &PreferenceSettings::auto_login_password, "StoredAuto3", "TypedAuto3"},
};

// The settings home with its own dialog helpers, over the stand-in keyring on
// a bus of the test program's own.
class PreferencesWithLateKeyring : public PreferenceDialog {
protected:
    static void SetUpTestSuite()
    {
        s_keyring = new StandInKeyring;
        s_busAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    }
    static void TearDownTestSuite()
    {
        delete s_keyring;
        s_keyring = nullptr;
    }
    void SetUp() override
    {
        PreferenceDialog::SetUp();
        // The dialog fixture keeps the desktop's keyring away; this one is the test's own.
        setenv("DBUS_SESSION_BUS_ADDRESS", s_busAddress.c_str(), 1);
        ASSERT_TRUE(s_keyring->Ready()) << "no stand-in keyring: " << s_keyring->Said();
        platform::SetSecretStore(platform::MakeKeyringSecretStore(kGiveUp));
        // Found before any answer is held back: from here on only reads and writes wait.
        ASSERT_TRUE(platform::ActiveSecretStore().HasKeyring());
        m_shipped = ReadFile(configPath());
    }
    void TearDown() override
    {
        StandInKeyring::Control("ReleaseAnswers");
        StandInKeyring::Control("AnswerNormally");
        StandInKeyring::Control("Return");
        StandInKeyring::Control("AnswerPrompts");
        platform::SetSecretStore(nullptr);
        PreferenceDialog::TearDown();
    }

    // The settings file as shipped (the passwords' elements empty), and each
    // password in the keyring as the last save put it.
    void StoreEveryPassword()
    {
        plenk::test::WriteFile(configPath(), m_shipped);
        for (const SecretField& field : kSecretFields)
            ASSERT_EQ(platform::ActiveSecretStore().Write(field.key, field.stored), platform::SecretWrite::Done) << field.key;
    }
    static std::string Keyring(const char* key)
    {
        const platform::SecretRead read = platform::ActiveSecretStore().Read(key);
        if (read.Failed()) return "<unread>";
        return read.Outcome() == platform::SecretReadOutcome::NoEntry ? "<none>" : *read.Value();
    }
    // Each key's failed read is in the log once; no password is anywhere in it.
    static void ExpectFailedReadsLogged(const LogCapture& log)
    {
        for (const SecretField& field : kSecretFields) {
            int lines = 0;
            for (const std::string& line : log.lines())
                if (line.find("did not give the stored password of //" + std::string(field.key) + " ") !=
                    std::string::npos)
                    ++lines;
            EXPECT_EQ(lines, 1) << field.key << "\n" << log.all();
            EXPECT_EQ(log.all().find(field.stored), std::string::npos) << log.all();
            EXPECT_EQ(log.all().find(field.typed), std::string::npos) << log.all();
        }
    }

    static inline StandInKeyring* s_keyring = nullptr;
    static inline std::string s_busAddress;
    std::string m_shipped;
};

}  // namespace plenk::test
