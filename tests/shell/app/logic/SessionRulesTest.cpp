/*
 * Table-driven checks of the rules that refuse to end a session, time its polling and idle
 * log-off, and decide when an update prompt is due. The refusal and prompt rules are called with
 * plain values, and the prompt rule gets today's date as an argument, so no case depends on the
 * real date. The session clock keeps state between calls: StartSession sets the polling interval
 * and restarts the idle count, and the tests then drive it tick by tick without waiting.
 */
#include "shell/app/logic/SessionRules.h"
#include "shell/app/logic/UpdateSchedule.h"

#include <gtest/gtest.h>

using namespace plenk;

namespace {
const std::string kOrder = "You are in the process of creating an order. Please cancel before continuing.";
const std::string kRelease = "You are in the process of creating a release. Please cancel before continuing.";
const std::string kCd = "You are in the process of creating an audio CD. Please cancel before continuing.";
const std::string kDownload = "You are in the process of downloading files. Please cancel before continuing.";
}  // namespace

TEST(EndSessionRefusalsTest, EachRunningJobRefusesWithItsMessage)
{
    struct Case {
        RunningJobs jobs;
        std::vector<std::string> expected;
    };
    // The first flag selects which of the next two can refuse: true reads the second (order),
    // false the third (release). Messages are compared in order, so the last row also fixes their
    // sequence.
    const Case cases[] = {
        {{}, {}},
        {{false, false, true, false, false}, {kRelease}},
        {{true, true, false, false, false}, {kOrder}},
        // The edition decides which upload window counts.
        {{true, false, true, false, false}, {}},
        {{false, true, false, false, false}, {}},
        {{false, false, false, true, false}, {kCd}},
        {{false, false, false, false, true}, {kDownload}},
        {{false, false, true, true, true}, {kRelease, kCd, kDownload}},
    };
    for (const Case& c : cases) EXPECT_EQ(EndSessionRefusals(c.jobs), c.expected);
}

TEST(SessionRulesTest, PollingInterval)
{
    // Minutes become seconds from the leading digits, so "15min" gives 15 * 60 = 900; text without
    // a leading number gives 0, which turns polling off.
    const std::pair<const char*, int> intervals[] = {{"5", 300}, {"0", 0}, {"", 0}, {"abc", 0}, {"15min", 900}};
    for (auto [text, seconds] : intervals) EXPECT_EQ(PollingIntervalSeconds(text), seconds) << text;
}

TEST(SessionClockTest, PollingEveryIntervalResetsTheIdleCount)
{
    SessionClock clock;
    clock.StartSession(PollingIntervalSeconds("5"));
    // Ten idle minutes first, so that the zero expected below shows a reset.
    for (int i = 0; i < 10; ++i) clock.InactivityTick();
    int ticks = 0;
    while (!clock.PollingTick()) ++ticks;
    // The tick that returns true ends the loop uncounted, hence 59 + 1.
    EXPECT_EQ(ticks + 1, 60);  // 300 seconds in 5-second steps
    EXPECT_EQ(clock.IdleMinutes(), 0);
    EXPECT_EQ(clock.PollingSeconds(), 0);

    clock.StartSession(0);
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(clock.PollingTick());
}

TEST(SessionClockTest, InactivityLogOffAtThe180thMinuteInEverySession)
{
    SessionClock clock;
    // The second round fails if StartSession leaves the idle count at 180.
    for (int session = 0; session < 2; ++session) {
        clock.StartSession(0);
        for (int minute = 1; minute < 180; ++minute) ASSERT_FALSE(clock.InactivityTick()) << minute;
        EXPECT_TRUE(clock.InactivityTick());
    }
    clock.StartSession(0);
    for (int minute = 1; minute < 100; ++minute) clock.InactivityTick();
    clock.ResetIdle();  // a click
    // Without the reset, 99 + 179 minutes would pass the limit of 180.
    for (int minute = 1; minute < 180; ++minute) ASSERT_FALSE(clock.InactivityTick());
}

TEST(UpdateScheduleTest, PromptDueByYearMonthAndDayWithinTheMonth)
{
    auto day = [](int month, int mday, int year) {
        std::tm t{};
        t.tm_mon = month - 1;
        t.tm_mday = mday;
        t.tm_year = year - 1900;
        return t;
    };
    struct Case {
        const char* last;
        int frequency;
        std::tm today;
        bool due;
    };
    // A later month or year is due whatever the days between: 12-30 to 1-2 is only three days, yet
    // due at 7. Otherwise the days of the month are subtracted: 17 - 10 = 7 is due, 16 - 10 = 6 is
    // not.
    const Case cases[] = {
        {"12-30-2026", 7, day(1, 2, 2027), true},
        {"12-30-2026", 7, day(12, 31, 2026), false},
        {"12-30-2026", 7, day(12, 30, 2026), false},
        {"3-10-2026", 7, day(4, 1, 2026), true},
        {"3-10-2026", 7, day(3, 16, 2026), false},
        {"3-10-2026", 7, day(3, 17, 2026), true},
        {"3-10-2026", 0, day(3, 10, 2026), true},
        // 1 is "1 Month": once the month is later, not at every log-in.
        {"3-10-2026", 1, day(3, 10, 2026), false},
        {"3-10-2026", 1, day(3, 31, 2026), false},
        {"3-10-2026", 1, day(4, 1, 2026), true},
        {"12-30-2026", 1, day(1, 2, 2027), true},
        // An earlier month of the same year counts as the same month.
        {"5-20-2026", 7, day(4, 30, 2026), true},
        {"5-20-2026", 7, day(4, 25, 2026), false},
    };
    for (const Case& c : cases) {
        const UpdatePrompt prompt = IsUpdatePromptDue(c.last, c.frequency, c.today);
        EXPECT_EQ(prompt.due, c.due) << c.last << " f=" << c.frequency;
        EXPECT_EQ(prompt.dateText, c.due ? UpdateDateText(c.today) : "");
        EXPECT_FALSE(prompt.storeToday);
    }
    // With no stored date the prompt is due at once and asks for today to be stored.
    const UpdatePrompt first = IsUpdatePromptDue("", 7, day(3, 7, 2026));
    EXPECT_TRUE(first.due);
    EXPECT_TRUE(first.storeToday);
    EXPECT_EQ(first.dateText, "3-7-2026");
}
