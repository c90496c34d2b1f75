// A proxy password the start could not read, read again while somebody waits
// for it: what the waiter hears names what stands in the way (a keyring that
// holds its answers, one whose unlock prompt waits for the person, no keyring
// on the bus at all), says "unlock" only where an unlock prompt waits, and the
// waiter is told as soon as a read gives the password or finds that none can.
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/StoredPassword.h"
#include "tests/preferences/PreferencesWithLateKeyring.h"
#include "tests/support/HangGuard.h"
#include "tests/support/StandInKeyring.h"

#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace plenk;
using namespace plenk::test;

namespace {

struct OutlookCase {
    const char* name;
    const char* control;  // what the keyring does while the read is under way
    const char* release;  // what lets the read give the password; none: nothing can
    PasswordOutlook::Kind kind;
    const char* words;  // how the cause begins
    bool saysUnlock;
};
void PrintTo(const OutlookCase& c, std::ostream* out) { *out << c.name; }

class UnreadPasswordOutlook : public PreferencesWithLateKeyring, public ::testing::WithParamInterface<OutlookCase> {};

PasswordOutlook OutlookNow(const SettingKey& key)
{
    std::optional<PasswordOutlook> outlook;
    AskPasswordOutlook(key, [&](const PasswordOutlook& said) { outlook = said; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outlook.has_value(); }, kHangGuardMs));
    return outlook.value_or(PasswordOutlook{PasswordOutlook::Kind::MayCome, "no answer"});
}

}  // namespace

TEST_P(UnreadPasswordOutlook, TheWaiterHearsWhatStandsInTheWayAndIsToldWhenItSettles)
{
    const OutlookCase& c = GetParam();
    const SettingKey& key = SettingKeyOf(&AgentSettings::proxy_pwd);
    StoreEveryPassword();
    // The start's load gives up on a keyring that holds its answers.
    StandInKeyring::Control("HoldAnswers");
    EXPECT_EQ(PasswordForUse(key, ""), "");
    ASSERT_TRUE(IsPasswordUnread(key));
    StandInKeyring::Control("ReleaseAnswers");

    StandInKeyring::Control(c.control);
    bool told = false;
    const std::shared_ptr<void> waiting = WhenPasswordSettles(key, [&] { told = true; });
    ASSERT_TRUE(ReadUnreadPasswordWithoutWaiting(key, home(), [](const std::optional<std::string>&) {}));
    if (std::string(c.control) == "Lock") {
        ASSERT_TRUE(QTest::qWaitFor([] { return StandInKeyring::Count("ShownPrompts") > 0; }, kHangGuardMs));
    }
    if (c.kind == PasswordOutlook::Kind::NoneCanCome) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return told; }, kHangGuardMs)) << "not told that none can come";
    }

    const PasswordOutlook outlook = OutlookNow(key);
    EXPECT_EQ(outlook.kind, c.kind) << outlook.cause;
    EXPECT_EQ(outlook.cause.rfind(c.words, 0), 0u) << outlook.cause;
    EXPECT_EQ(outlook.cause.find("unlock") != std::string::npos, c.saysUnlock) << outlook.cause;
    if (!c.release) return;

    EXPECT_FALSE(told);
    StandInKeyring::Control(c.release);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told; }, kHangGuardMs)) << "not told once the keyring gave it";
    EXPECT_EQ(OutlookNow(key).kind, PasswordOutlook::Kind::Had);
    EXPECT_EQ(GetConnectionSettings().proxy_pwd, "StoredProxy1");
    SetConnectionSettings({});
}

INSTANTIATE_TEST_SUITE_P(
    ReadUnderWay, UnreadPasswordOutlook,
    ::testing::Values(OutlookCase{"KeyringHoldsItsAnswers", "HoldAnswers", "ReleaseAnswers",
                                  PasswordOutlook::Kind::MayCome, "the desktop keyring has not answered", false},
                      OutlookCase{"UnlockPromptWaits", "Lock", "AnswerPrompts", PasswordOutlook::Kind::MayCome,
                                  "the desktop keyring waits for its unlock", true},
                      OutlookCase{"NoKeyringOnTheBus", "Vanish", nullptr, PasswordOutlook::Kind::NoneCanCome,
                                  "no keyring (Secret Service) is on the session bus", false}),
    [](const ::testing::TestParamInfo<OutlookCase>& info) { return std::string(info.param.name); });
