/*
 * Checks the periodic removal of old downloads: first the arithmetic it rests on (period codes,
 * whole days, the run date as text), then complete runs on temporary folders. The current time is
 * always passed in, so the files are aged by handing over a later `now`, not by changing their
 * timestamps. A run goes ahead only when the stored run date can be read and lies far enough back.
 */
#include "core/settings/AgentSettings.h"
#include "core/settings/SettingsFile.h"
#include "shell/app/logic/AutoDelete.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {
constexpr std::time_t kDay = 86400;
}

TEST(AutoDeleteTest, PeriodsDaysAndRunDates)
{
    // The Files page's codes: 1 "1 Week" .. 6 "1 Year".
    const std::pair<int, int> periods[] = {{1, 7},   {2, 14}, {3, 31}, {4, 62}, {5, 186},
                                           {6, 365}, {0, 0},  {7, 0},  {-1, 0}};
    // Codes outside 1 to 6 give 0 days instead of failing.
    for (auto [code, days] : periods) EXPECT_EQ(AutoDeletePeriodDays(code), days);

    const std::time_t t0 = 1'780'000'000;
    // Part days are cut off, not rounded: one second short of seven days is 604799 s, which still
    // counts as 6.
    EXPECT_EQ(WholeDaysBetween(t0, t0 + 7 * kDay - 1), 6);
    EXPECT_EQ(WholeDaysBetween(t0, t0 + 7 * kDay), 7);
    EXPECT_EQ(WholeDaysBetween(t0, t0 + 6 * kDay + 23 * 3600), 6);
    EXPECT_LT(WholeDaysBetween(t0 + 2 * kDay, t0), 0);

    std::time_t parsed = 0;
    ASSERT_TRUE(ParseRunDate(FormatRunDate(t0), parsed));
    EXPECT_EQ(parsed, t0);
    for (const char* bad : {"", "yesterday", "13/40/2026 1:2:3", "3/7"}) EXPECT_FALSE(ParseRunDate(bad, parsed)) << bad;
}

TEST(AutoDeleteTest, DeletesOldDownloadsOnlyWhenThePeriodHasPassed)
{
    TempDir home;
    ASSERT_TRUE(EnsureHomeLayout(home.path()));
    TempDir audio;
    TempDir video;
    WriteFile(audio / "song.wav", "a");
    WriteFile(video / "clip.mov", "v");
    RunCommand("mkdir '" + audio.path() + "/sub' && touch '" + audio.path() + "/sub/inner.wav'");

    AgentSettings settings;
    settings.home_folder = home.path();
    settings.audio_download_folder = audio.path();
    settings.video_download_folder = video.path();
    settings.auto_delete_frequency = 3;                      // "1 Month": 31 days
    const std::time_t now = std::time(nullptr) + 32 * kDay;  // the files are 32 days old then

    // Not due: 20 days have passed of the 31, so even files that are 32 days old stay.
    settings.auto_delete_last_run_date = FormatRunDate(now - 20 * kDay);
    EXPECT_FALSE(RunAutoDelete(settings, now));
    EXPECT_EQ(ReadFile(audio / "song.wav"), "a");

    settings.auto_delete_last_run_date = "";
    EXPECT_FALSE(RunAutoDelete(settings, now));  // no readable date: never runs

    settings.auto_delete_last_run_date = FormatRunDate(now - 40 * kDay);
    EXPECT_TRUE(RunAutoDelete(settings, now));
    // Both folders are counted together: song.wav and clip.mov are gone, and the one file left is
    // sub/inner.wav, as subfolders are not entered.
    EXPECT_EQ(RunCommand("find '" + audio.path() + "' '" + video.path() + "' -type f | wc -l"), "1\n");  // sub/ kept
    EXPECT_EQ(ReadConfigValue(home.path(), "//auto_delete_last_run_date"), FormatRunDate(now));

    // A file created "in the future" of the given time is never deleted.
    WriteFile(audio / "fresh.wav", "f");
    DeleteOldDownloads(audio.path(), std::time(nullptr) - kDay, 0);
    EXPECT_EQ(ReadFile(audio / "fresh.wav"), "f");
}
