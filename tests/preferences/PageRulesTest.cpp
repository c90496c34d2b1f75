// The store and check rules of the Download, iTunes and CD Service pages,
// without a display.
#include "preferences/logic/CdServicePageRules.h"
#include "preferences/logic/DownloadPageRules.h"
#include "preferences/logic/ItunesPageRules.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenk;

// The text is read as a number to find the item: "05" and "5" both show index 2, and from 5
// minutes up the index is minutes / 5 + 1, so "15" gives 4 and "60" gives 13. "abc" and "" show
// index 0, while "7" and "65" show none. The text itself is rewritten only when another item is
// chosen.
TEST(DownloadPageRules, PollingListShowsAndStoresMinutesText)
{
    struct Case {
        const char* stored;
        int shown;
        int chosen;  // what the user leaves selected
        bool changed;
        const char* written;
    } cases[] = {
        {"15", 4, 4, false, "15"}, {"05", 2, 2, false, "05"},   {"0", 0, 0, false, "0"},
        {"5", 2, 0, true, "0"},    {"1", 1, 1, false, "1"},     {"60", 13, 13, false, "60"},
        {"7", -1, -1, false, "7"}, {"65", -1, -1, false, "65"}, {"abc", 0, 0, false, "abc"},
        {"", 0, 2, true, "5"},     {"7", -1, 3, true, "10"},
    };
    for (const Case& c : cases) {
        PreferenceSettings s;
        s.polling_frequency = c.stored;
        // The same remembered object goes through the fill and then the store, so the two calls
        // belong together as a pair on one set of settings.
        DownloadPageRemembered remembered;
        DownloadPageControls controls = FillDownloadPage(s, remembered);
        EXPECT_EQ(controls.pollingIndex, c.shown) << c.stored;
        controls.pollingIndex = c.chosen;
        EXPECT_EQ(StoreDownloadPage(controls, remembered, s), c.changed) << c.stored;
        EXPECT_EQ(s.polling_frequency, c.written) << c.stored;
    }
}

// Codes 3 and 11 are list indexes and are shown; 12, -1 and -7 are not. A store with the untouched
// controls leaves the odd codes in the settings instead of writing -1 over them.
TEST(DownloadPageRules, NamingCodesOutsideTheListShowNoneAndStayUntilChosen)
{
    PreferenceSettings s;
    s.download_advanced_set_1 = 3;
    s.download_advanced_set_2 = 12;
    s.download_advanced_set_3 = -1;
    s.download_advanced_set_4 = 11;
    s.download_advanced_set_5 = -7;
    DownloadPageRemembered remembered;
    DownloadPageControls controls = FillDownloadPage(s, remembered);
    EXPECT_EQ(controls.namingIndex, (std::array<int, 5>{3, -1, -1, 11, -1}));
    EXPECT_FALSE(StoreDownloadPage(controls, remembered, s));
    EXPECT_EQ(s.download_advanced_set_2, 12);
    EXPECT_EQ(s.download_advanced_set_5, -7);
    // Choosing item 0 in all five lists replaces shown and unshown codes alike.
    controls.namingIndex.fill(0);
    EXPECT_TRUE(StoreDownloadPage(controls, remembered, s));
    for (int code : {s.download_advanced_set_1, s.download_advanced_set_2, s.download_advanced_set_3,
                     s.download_advanced_set_4, s.download_advanced_set_5})
        EXPECT_EQ(code, 0);
}

// The clamped flag separates a time that had to be moved from one that is merely absent. An empty
// text gives the default without the flag, while "05:59:59" is lifted to 06:00:00 with it. Parts
// are limited one by one, so "09:75:00" becomes 09:59:00, but "24:10:00" goes to the end of the
// day. In "9:30" the last part counts as seconds, giving 09:00:30.
TEST(DownloadPageRules, StoredTimesShowInThePickersRange)
{
    struct Case {
        const char* stored;
        TimeOfDay shown;
        bool clamped;
    } cases[] = {
        {"", {6, 0, 0}, false},
        {"09:30:00", {9, 30, 0}, false},
        {"13:05:07", {13, 5, 7}, false},
        {"9:30", {9, 0, 30}, false},
        {"00:00:00", {6, 0, 0}, true},
        {"05:59:59", {6, 0, 0}, true},
        {"23:59:59", {23, 59, 59}, false},
        {"24:10:00", {23, 59, 59}, true},
        {"09:75:00", {9, 59, 0}, true},
        {"0930", {6, 0, 0}, true},
        {"abc", {6, 0, 0}, true},
        {"7:00:00", {7, 0, 0}, false},
    };
    for (const Case& c : cases) {
        bool clamped = false;
        const TimeOfDay shown = PickerTimeOf(c.stored, kEarliestDownloadTime, clamped);
        EXPECT_EQ(FormatTimeOfDay(shown), FormatTimeOfDay(c.shown)) << c.stored;
        EXPECT_EQ(clamped, c.clamped) << c.stored;
    }
    // The second argument is the time an empty text turns into, so the end picker starts at the
    // last second of the day where the start picker begins at six.
    bool clamped = true;
    EXPECT_EQ(FormatTimeOfDay(PickerTimeOf("", kLatestDownloadTime, clamped)), "23:59:59");
}

// The picker is compared with what it showed, not with the stored text. "00:00:00" is shown as
// 06:00:00; if the picker is still there at OK, the file keeps "00:00:00", and if it was moved to
// eight, "08:00:00" is written. The same comparison keeps "7:00:00" from being rewritten as
// "07:00:00" without an edit.
TEST(DownloadPageRules, TimesAreStoredOnlyWithTheLimitOnAndKeptWhileThePickerCannotShowThem)
{
    struct Case {
        const char* what;
        bool limit;
        const char* storedStart;
        TimeOfDay picked;  // start picker at OK
        bool changed;
        const char* written;
    } cases[] = {
        {"limit off keeps the times", false, "", {9, 30, 0}, false, ""},
        {"half past nine gets its zero", true, "", {9, 30, 0}, true, "09:30:00"},
        {"empty start shown as 06:00:00 stays", true, "", {6, 0, 0}, false, ""},
        {"unchanged time, no change", true, "13:05:07", {13, 5, 7}, false, "13:05:07"},
        {"untouched short form stays", true, "7:00:00", {7, 0, 0}, false, "7:00:00"},
        {"edited short form is written out", true, "7:00:00", {7, 30, 0}, true, "07:30:00"},
        {"out of range and untouched stays", true, "00:00:00", {6, 0, 0}, false, "00:00:00"},
        {"no colons, untouched, stays", true, "abc", {6, 0, 0}, false, "abc"},
        {"out of range and edited is stored", true, "00:00:00", {8, 0, 0}, true, "08:00:00"},
    };
    for (const Case& c : cases) {
        PreferenceSettings s;
        s.polling_frequency = "5";
        s.limit_download_times = c.limit;
        s.limit_download_start_time = c.storedStart;
        s.limit_download_end_time = "23:59:59";
        DownloadPageRemembered remembered;
        DownloadPageControls controls = FillDownloadPage(s, remembered);
        // Only the start picker is moved, so a reported change can come from nowhere else, and the
        // end time must come through as it was.
        controls.start = c.picked;
        EXPECT_EQ(StoreDownloadPage(controls, remembered, s), c.changed) << c.what;
        EXPECT_EQ(s.limit_download_start_time, c.written) << c.what;
        EXPECT_EQ(s.limit_download_end_time, "23:59:59") << c.what;
    }
}

// Folders are checked before the times: with both folders empty and an empty time window, the
// fault is the one for the folders. The end must lie after the start by at least a second, so
// 10:00:00 to 10:00:00 fails and 10:00:00 to 10:00:01 passes. With the limit off, the times are
// not looked at, even when reversed.
TEST(DownloadPageRules, FirstFaultFoldersBeforeTheTimeWindow)
{
    plenk::test::TempDir dir;
    const std::string audio = dir / "audio", video = dir / "video", file = dir / "file", closed = dir / "closed";
    mkdir(audio.c_str(), 0755);
    mkdir(video.c_str(), 0755);
    // Mode 0 leaves a folder that exists but that an ordinary user cannot enter, so existence
    // alone is not enough to pass.
    mkdir(closed.c_str(), 0);
    plenk::test::WriteFile(file, "x");
    // Permission bits do not stop root, so the expected result for the closed folder depends on
    // who runs the test.
    const bool root = geteuid() == 0;  // root enters any folder
    struct Case {
        std::string audio, video;
        bool limit;
        TimeOfDay start, end;
        DownloadPageFault fault;
    } cases[] = {
        {audio, video, false, {10, 0, 0}, {9, 0, 0}, DownloadPageFault::None},
        {audio, video, true, {10, 0, 0}, {10, 0, 0}, DownloadPageFault::TimeWindow},
        {audio, video, true, {10, 0, 0}, {10, 0, 1}, DownloadPageFault::None},
        {audio, video, true, {10, 0, 0}, {9, 59, 59}, DownloadPageFault::TimeWindow},
        {"", video, false, {}, {}, DownloadPageFault::AudioFolder},
        {"", "", true, {10, 0, 0}, {10, 0, 0}, DownloadPageFault::AudioAndVideoFolders},
        {audio, dir / "missing", false, {}, {}, DownloadPageFault::VideoFolder},
        {file, video, false, {}, {}, DownloadPageFault::AudioFolder},
        {audio, closed, false, {}, {}, root ? DownloadPageFault::None : DownloadPageFault::VideoFolder},
    };
    // The folder checks must leave the process in the directory it started in.
    const std::string before = plenk::test::WorkingDirectory();
    for (const Case& c : cases) {
        DownloadPageControls controls;
        controls.audioFolder = c.audio;
        controls.videoFolder = c.video;
        controls.limitTimes = c.limit;
        controls.start = c.start;
        controls.end = c.end;
        EXPECT_EQ(CheckDownloadPage(controls), c.fault) << c.audio << " | " << c.video;
    }
    EXPECT_EQ(plenk::test::WorkingDirectory(), before);
}

// The default name comes in only together with a change: switching the move on, or clearing the
// edit. A move already stored as on with an empty folder is left empty, so that confirming an
// untouched page does not alter the file.
TEST(ItunesPageRules, EmptyFolderOfAMoveTakesTheDefaultOnlyThroughAnEdit)
{
    struct Case {
        const char* what;
        int storedMove;
        const char* storedFolder;
        bool move;
        const char* typed;  // null: as filled
        bool changed;
        const char* written;
    } cases[] = {
        {"move on, empty: shown and kept so", 1, "", true, nullptr, false, ""},
        {"switched on, empty: default", 0, "", true, nullptr, true, "PLENK"},
        {"move on, edit cleared: default", 1, "Deliveries", true, "", true, "PLENK"},
        {"move off, empty stays", 0, "", false, nullptr, false, ""},
        {"move on, own name kept", 1, "Deliveries", true, nullptr, false, "Deliveries"},
        {"case counts", 1, "Deliveries", true, "deliveries", true, "deliveries"},
    };
    for (const Case& c : cases) {
        PreferenceSettings s;
        s.move_Audio_to_iTunes = c.storedMove;
        s.iTunes_Audio_Directory = c.storedFolder;
        ItunesPageControls controls = FillItunesPage(s);
        controls.audio.move = c.move;
        // A null leaves the filled text in place, whereas "" stands for the user clearing the
        // edit; the two lead to different results when the move is on.
        if (c.typed) controls.audio.folder = c.typed;
        EXPECT_EQ(StoreItunesPage(controls, s), c.changed) << c.what;
        EXPECT_EQ(s.iTunes_Audio_Directory, c.written) << c.what;
    }
    // The hidden video group, never touched, stays as the file has it.
    PreferenceSettings s;
    s.move_Video_to_iTunes = 1;
    // The video move is on with no folder, the same state as the first case above, and again no
    // default may slip in.
    EXPECT_FALSE(StoreItunesPage(FillItunesPage(s), s));
    EXPECT_EQ(s.iTunes_Video_Directory, "");
}

// The second argument is the folder last taken. Switching the move on shows it, or the default
// when it is empty; switching it off with nothing taken shows an empty text.
TEST(ItunesPageRules, MoveClickedShowsTheLastTakenFolder)
{
    EXPECT_EQ(FolderAfterMoveClicked(true, ""), "PLENK");
    EXPECT_EQ(FolderAfterMoveClicked(true, "Deliveries"), "Deliveries");
    EXPECT_EQ(FolderAfterMoveClicked(false, ""), "");
}

// Case is ignored when finding the item, so "MUSICBRAINZ" shows index 1, and a beginning such as
// "Free" is enough for index 0. An empty name also shows index 1 but stays empty. The lower-case
// form is written only when the selection moves: "Free" left alone remains "Free".
TEST(CdServicePageRules, ServiceNameSelectsByPrefixAndIsStoredInLowerCase)
{
    struct Case {
        const char* stored;
        int shown;
        int chosen;
        bool changed;
        const char* written;
    } cases[] = {
        {"", 1, 1, false, ""},
        {"musicbrainz", 1, 1, false, "musicbrainz"},
        {"MusicBrainz", 1, 1, false, "MusicBrainz"},
        {"musicbrainz", 1, 0, true, "freedb"},
        {"Free", 0, 0, false, "Free"},
        {"Free", 0, 1, true, "musicbrainz"},
        {"discogs", -1, -1, false, "discogs"},
        {"discogs", -1, 0, true, "freedb"},
        {"MUSICBRAINZ", 1, 1, false, "MUSICBRAINZ"},
    };
    for (const Case& c : cases) {
        PreferenceSettings s;
        s.cd_service_name = c.stored;
        CdServicePageControls controls = FillCdServicePage(s);
        EXPECT_EQ(controls.serviceIndex, c.shown) << c.stored;
        controls.serviceIndex = c.chosen;
        // The second argument is the page as it stood before the edit, filled afresh from the
        // settings that the store has not yet touched. It is the basis for deciding what changed.
        EXPECT_EQ(StoreCdServicePage(controls, FillCdServicePage(s), s), c.changed) << c.stored;
        EXPECT_EQ(s.cd_service_name, c.written) << c.stored;
    }
}

// Texts are compared without regard to case, unlike the iTunes folder, where a change of case
// alone is stored. Position 3 of the ad texts belongs to ad_autofill_prodhouse and position 10 of
// the music texts to music_autoFill_publisher.
TEST(CdServicePageRules, CaseOnlyEditsAreNotStored)
{
    PreferenceSettings s;
    s.cd_service_name = "musicbrainz";
    s.ad_autofill_prodhouse = "north house";
    s.music_autoFill_publisher = "Plenk Music";
    CdServicePageControls controls = FillCdServicePage(s);
    controls.adTexts[3] = "NORTH HOUSE";
    controls.musicTexts[10] = "plenk music";
    EXPECT_FALSE(StoreCdServicePage(controls, FillCdServicePage(s), s));
    EXPECT_EQ(s.ad_autofill_prodhouse, "north house");
    // Once the text differs in more than case, it is stored just as typed, capitals included.
    controls.adTexts[3] = "NORTH HOUSE 2";
    EXPECT_TRUE(StoreCdServicePage(controls, FillCdServicePage(s), s));
    EXPECT_EQ(s.ad_autofill_prodhouse, "NORTH HOUSE 2");
}

// The stored number is the list index. 12 and -1 have no item and show none, and storing the
// untouched page must not replace them with the -1 of an empty selection or with item 0.
TEST(CdServicePageRules, RightsSocietyIndexOutsideTheListShowsNoneAndStays)
{
    struct Case {
        int stored;
        int shown;
        bool changed;
        int written;
    } cases[] = {{2, 2, false, 2}, {0, 0, false, 0}, {8, 8, false, 8}, {12, -1, false, 12}, {-1, -1, false, -1}};
    for (const Case& c : cases) {
        PreferenceSettings s;
        s.cd_service_name = "musicbrainz";
        s.music_autoFill_rights_society = c.stored;
        CdServicePageControls controls = FillCdServicePage(s);
        EXPECT_EQ(controls.rightsSociety, c.shown) << c.stored;
        EXPECT_EQ(StoreCdServicePage(controls, FillCdServicePage(s), s), c.changed) << c.stored;
        EXPECT_EQ(s.music_autoFill_rights_society, c.written) << c.stored;
    }
    EXPECT_STREQ(RightsSocietyItems()[2], "BMI");
}

// The shown text comes from a masked edit, with underscores for places not filled in. A mask with
// no digits is stored as an empty text, but in a partly filled one each open place becomes a
// space, so "01:2_:__:__" keeps its length of eleven. Dots become colons, and eight bare digits
// are split into pairs.
TEST(CdServicePageRules, TimeCodesAreStoredWithColons)
{
    struct Case {
        const char* shown;
        const char* stored;
    } cases[] = {
        {"__:__:__:__", ""},
        {"", ""},
        {"01:02:03:04", "01:02:03:04"},
        {"01.02.03.04", "01:02:03:04"},
        {"01:2_:__:__", "01:2 :  :  "},
        {"01020304", "01:02:03:04"},
    };
    for (const Case& c : cases) EXPECT_EQ(StoredTimeCode(c.shown), c.stored) << c.shown;
}
