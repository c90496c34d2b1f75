/*
 * Writes a frequency and a last update date to the settings in a test home, loads them back and
 * checks that the loaded values and a given day decide whether the question is due.
 */
#include "core/settings/SettingsFile.h"
#include "shell/app/logic/UpdateSchedule.h"
#include "tests/core/settings/SettingsTestHome.h"

#include <gtest/gtest.h>

using namespace plenk;

namespace {

class UpdateDateTest : public plenk::test::SettingsTestHome {};

// std::tm counts months from 0 and years from 1900, so Day(12, 12, 2026) stores tm_mon 11 and
// tm_year 126.
std::tm Day(int month, int mday, int year)
{
    std::tm t{};
    t.tm_mon = month - 1;
    t.tm_mday = mday;
    t.tm_year = year - 1900;
    return t;
}

}  // namespace

// The stored date reaches the record, so the optional question keeps to the
// user's frequency instead of coming at every log-in.
TEST_F(UpdateDateTest, StoredDateDecidesWhetherTheQuestionIsDue)
{
    struct Case {
        const char* stored;
        std::tm today;
        bool due;
    } cases[] = {
        {"12-10-2026", Day(12, 12, 2026), false},
        {"12-1-2026", Day(12, 12, 2026), true},
    };
    // The frequency is 7: on 12 December, 12-10-2026 is 2 days old and not due, while 12-1-2026 is
    // 11 days old and due.
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteSetting(home(), SettingKeyOf(&AgentSettings::agent_update_frequency), "7"));
        ASSERT_TRUE(WriteSetting(home(), SettingKeyOf(&AgentSettings::last_update_date), c.stored));
        AgentSettings settings;
        LoadAgentSettings(settings);
        EXPECT_EQ(settings.last_update_date, c.stored);
        const UpdatePrompt prompt =
            IsUpdatePromptDue(settings.last_update_date, settings.agent_update_frequency, c.today);
        EXPECT_EQ(prompt.due, c.due) << c.stored;
        EXPECT_FALSE(prompt.storeToday);
    }
}
