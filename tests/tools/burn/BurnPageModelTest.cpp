// The burn page's controller on image drives: drive check, add worker, the
// time left, and the checks before a burn.
#include "tests/platform/optical/CdImages.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MisleadingAudio.h"
#include "tests/support/SpecialFiles.h"
#include "tests/tools/burn/BurnTestSources.h"
#include "tests/tools/cd/CdTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

namespace plenk {
namespace {

using test::RunTool;
using test::TempDir;

// Compared with the shown message as a whole, so it must match the program's text to the letter.
constexpr char kNotBlank[] = "This disc is not blank. Please place a blank disc in the drive, close, and press OK!";

class BurnPageModelTest : public ::testing::Test {
protected:
    void SetUp() override { model.SetFolders(home.path(), PLENK_LIBRARY_DIR); }
    // The environment belongs to the whole process, so a drive left set here would reach the next
    // test.
    void TearDown() override { ::unsetenv("PLENK_CD_IMAGES"); }

    // The page's first showing over the given cue as its one drive.
    void ShowOver(const std::string& cue)
    {
        ::setenv("PLENK_CD_IMAGES", cue.c_str(), 1);
        // ResetPage only starts the drive check; the state is settled once the workers are done,
        // so tests take their snapshots after this helper.
        ASSERT_TRUE(model.ResetPage());
        model.WaitForWorkers();
    }
    void Add(const std::vector<std::string>& paths)
    {
        ASSERT_TRUE(model.AddFiles(paths));
        model.WaitForWorkers();
    }

    TempDir home;
    TempDir media;
    test::ScriptedMessages messages;
    test::CountingPageView view;
    test::LogCapture log;
    // Built from messages and view, so it must stay declared below them: members are made in this
    // order and destroyed in reverse, which also keeps the folders until the model is gone.
    BurnPageModel model{messages, view};
};

TEST_F(BurnPageModelTest, RowsTakeTheirTimeOffTheBlankDiscAndMayGoBelowZero)
{
    // Nothing writes this cue first; the drive is still expected to show a blank disc of 4,797 s.
    ShowOver(media / "blank.cue");
    BurnPageModel::State state = model.Snapshot();
    ASSERT_EQ(state.drives.size(), 1u);
    EXPECT_NE(state.drives[0].find("(" + media / "blank.cue" + ")"), std::string::npos) << state.drives[0];
    EXPECT_EQ(state.availableText, "79:57") << "4,797 s";
    EXPECT_EQ(view.lastWait, "Please Wait\nChecking selected drive media...");

    // Long sources at a low rate keep the files small.
    const std::string song = test::MakeWav(media, "Music/Band/Song.wav", 240, 8000, 1);
    const std::string other = test::MakeWav(media, "b.wav", 210, 8000, 1);
    test::WriteFile(media / "notes.txt", "not audio");
    // The text file stands between the two songs to show that skipping it does not end the add.
    Add({song, media / "notes.txt", other});
    state = model.Snapshot();
    ASSERT_EQ(state.rows.size(), 2u);
    EXPECT_EQ(state.availableText, "72:27");
    // Refers into state, which must therefore not be assigned again while row is in use; later
    // checks take fresh snapshots.
    const BurnRow& row = state.rows[0];
    EXPECT_EQ(row.chosenPath, song);
    // The expected title is the file's name without its ending, and the artist is the folder that
    // holds it.
    EXPECT_EQ(row.title, "Song");
    EXPECT_EQ(row.artist, "Band");
    EXPECT_EQ(row.durationText, " 4:00");
    // rfind from position 0 finds only a match at the very start, so this checks that the burn
    // copy lies below the home folder.
    EXPECT_EQ(row.burnPath.rfind(home / "data/tmp/", 0), 0u) << row.burnPath;
    EXPECT_EQ(row.burnPath.substr(row.burnPath.size() - 4), ".WAV");
    // Comparing inside EXPECT_TRUE keeps the bytes of a whole WAV out of a failure message.
    EXPECT_TRUE(test::ReadFile(row.burnPath) == test::ReadFile(song));
    EXPECT_EQ(view.lastWait, "Please Wait Adding file:\n" + other);
    EXPECT_TRUE(messages.shown.empty()) << "the text file is skipped without a word";

    Add({test::MakeWav(media, "long.wav", 4400, 1000, 1)});
    // 4347 - 4400 = -53 s.
    EXPECT_EQ(model.Snapshot().availableText, "-00:53");
    const auto job = model.PrepareBurn();
    ASSERT_TRUE(job.has_value()) << "a list longer than the disc still burns";
    ASSERT_EQ(job->tracks.size(), 3u);
    EXPECT_EQ(job->tracks[0].title, "Song");
    // The burn reads the copy below the home folder, not the file that was chosen.
    EXPECT_EQ(job->tracks[0].path, row.burnPath);

    EXPECT_TRUE(model.RemoveRow(2));
    EXPECT_EQ(model.Snapshot().availableText, "72:27");
    model.RemoveAll();
    EXPECT_EQ(model.Snapshot().availableText, "79:57");
}

TEST_F(BurnPageModelTest, TheAddStopsAtNinetyNineTracksWithAMessage)
{
    const std::string wav = test::MakeWav(media, "short.wav", 0.1);
    Add(std::vector<std::string>(60, wav));
    // 60 + 60 is 21 more than fit; the second add fills the list up to 99 and reports once, not
    // once for each file left over. Repeats of one path count as separate rows.
    Add(std::vector<std::string>(60, wav));
    EXPECT_EQ(model.Snapshot().rows.size(), 99u);
    EXPECT_EQ(messages.shown, std::vector<std::string>{BurnPageModel::kTooManyTracks});
    EXPECT_TRUE(log.contains("the list holds 99 tracks"));
}

// A VBR MP3's Xing header may count fewer frames than the file holds (a
// lying writer, or two files joined): the row takes the time its frames play.
TEST_F(BurnPageModelTest, AnMp3TakesTheTimeItsFramesPlayNotItsHeadersCount)
{
    Add({test::MakeHalfCountMp3(media / "half.mp3", 40), test::MakeJoinedVbrMp3(media / "joined.mp3", 20)});
    const BurnPageModel::State state = model.Snapshot();
    ASSERT_EQ(state.rows.size(), 2u);
    for (const BurnRow& row : state.rows) EXPECT_EQ(row.durationText, "00:40") << row.chosenPath;
}

TEST_F(BurnPageModelTest, FilesThatAreNoRegularFilesArePassedOverWithoutBlocking)
{
    std::vector<std::string> paths;
    for (const test::SpecialFile& special : test::MakeSpecialFiles(media, "wav")) paths.push_back(special.path);
    // The time covers the worker as well, since Add waits for it; opening a pipe without a writer,
    // for instance, would block.
    const auto start = std::chrono::steady_clock::now();
    Add(paths);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(model.Snapshot().rows.empty());
    EXPECT_TRUE(messages.shown.empty()) << "passed over like a file of another kind";
    EXPECT_TRUE(log.contains("is not a regular file"));
}

TEST_F(BurnPageModelTest, ABusyPageRefusesAddsDriveChoicesAndStart)
{
    ShowOver(media / "blank.cue");
    const std::string wav = test::MakeWav(media, "short.wav", 0.1);
    // Forty files keep the worker busy during the four calls below, so the wait must come after
    // them.
    ASSERT_TRUE(model.AddFiles(std::vector<std::string>(40, wav)));
    EXPECT_FALSE(model.AddFiles({wav}));
    EXPECT_FALSE(model.SelectDrive(0));
    EXPECT_FALSE(model.ResetPage());
    EXPECT_FALSE(model.PrepareBurn().has_value());
    model.WaitForWorkers();
    // 40 and not 41: the file offered while the page was busy was refused, not queued.
    EXPECT_EQ(model.Snapshot().rows.size(), 40u);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(BurnPageModelTest, APageNeverShownHasNoDrives)
{
    // The track is added so that only the missing drive can stop the burn, not an empty list.
    // ShowOver is left out on purpose, as the page must not have been shown.
    Add({test::MakeWav(media, "a.wav", 0.5)});
    EXPECT_FALSE(model.PrepareBurn().has_value());
    EXPECT_EQ(messages.shown, std::vector<std::string>{"No drives were found."});
}

TEST_F(BurnPageModelTest, StartNeedsTracksAndAConfirmedBlankDisc)
{
    ShowOver(media / "blank.cue");
    EXPECT_FALSE(model.PrepareBurn().has_value());
    EXPECT_EQ(messages.shown, std::vector<std::string>{"No audio tracks added to burn session!"});

    const test::CdImage written = test::MakeCdImage(media, "written", {1});
    // A second page over the same messages and view; SetUp prepared only the fixture's model, so
    // this one needs its folders set, and its calls cannot go through ShowOver or Add.
    BurnPageModel second(messages, view);
    second.SetFolders(home.path(), PLENK_LIBRARY_DIR);
    messages.shown.clear();
    // One refusal for each of the two questions expected at the end.
    messages.answers = {false, false};
    ::setenv("PLENK_CD_IMAGES", written.cue.c_str(), 1);
    ASSERT_TRUE(second.ResetPage());
    second.WaitForWorkers();
    ASSERT_TRUE(second.AddFiles({test::MakeWav(media, "a.wav", 0.5)}));
    second.WaitForWorkers();
    EXPECT_FALSE(second.PrepareBurn().has_value()) << "the question was cancelled";
    // The outer parentheses keep the macro from splitting its arguments at the comma between the
    // braces.
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kNotBlank, kNotBlank}));
}

}  // namespace
}  // namespace plenk
