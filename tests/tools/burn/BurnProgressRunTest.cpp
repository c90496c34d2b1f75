// The burn window's controller: texts of each timer step, and
// burns to image drives checked with cd-info.
#include "tests/platform/optical/CdImages.h"
#include "tests/support/LogCapture.h"
#include "tests/tools/burn/BurnTestSources.h"
#include "tests/tools/cd/CdTestSupport.h"
#include "tools/burn/BurnProgressRun.h"
#include "tools/optical/DriveProgressValues.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace plenk {
namespace {

using test::RunTool;
using test::TempDir;

TEST(BurnProgressTexts, OnlyOneToNinetyEightChangeTheWindow)
{
    // The nearest values outside the range that gives texts are 0 and 99; 100 and -1 lie further
    // out. An empty optional means there is nothing to change.
    for (int percent : {0, 99, 100, -1}) EXPECT_FALSE(BurnProgressTextsFor(percent).has_value()) << percent;
    const auto texts = BurnProgressTextsFor(50);
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(texts->status, "Status: Burning...");
    EXPECT_EQ(texts->barText, "Burning 50% Complete");
    EXPECT_EQ(texts->tooltip, "PLENK Manager - Logged In\nPLENK Burn\nStatus: Burning 50%");
}

// Runs the controller without a window: the test calls Tick itself and reads the texts from
// Snapshot. PLENK_CD_IMAGES names the image that acts as the drive, so a test sets it before
// Begin. TearDown unsets it, or a later test in the same process would still find a drive.
class BurnProgressRunTest : public ::testing::Test {
protected:
    void SetUp() override { RunTool({"mkdir", "-p", tmp}); }
    void TearDown() override { ::unsetenv("PLENK_CD_IMAGES"); }

    // Ticks like the window's timer (faster) until the run ends.
    int RunToEnd(BurnProgressRun& run, const std::function<void()>& eachTick = {})
    {
        // At most 6000 waits of 50 ms, about 300 seconds. A run that never ends then gives -1,
        // which matches neither 0 nor 1, so the test fails instead of hanging.
        for (int i = 0; i < 6000 && !run.Result(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            run.Tick();
            // Called after Tick, so it sees the state that tick left, including that of the tick
            // that ends the run.
            if (eachTick) eachTick();
        }
        return run.Result().value_or(-1);
    }

    TempDir dir;
    // Built from dir, so it must stay declared after it.
    std::string tmp = dir / "data/tmp";
    test::ScriptedMessages messages;
    test::LogCapture log;
};

TEST_F(BurnProgressRunTest, ABurnWritesTheRowsAndEndsWithOne)
{
    const std::string cue = dir / "burn.cue";
    ::setenv("PLENK_CD_IMAGES", cue.c_str(), 1);
    const std::string wav = test::MakeWav(dir, "cd.wav", 3);
    const std::string mp3 = test::MakeMp3(dir, "song", "Mp3 Title", "Mp3 Artist");
    BurnProgressRun run(messages, {tmp, PLENK_LIBRARY_DIR});
    ASSERT_EQ(run.Begin({{"Wav Artist", "Wav Title", wav}, {"Mp3 Artist", "Mp3 Title", mp3}}, 0),
              BurnProgressRun::Start::Burning);
    EXPECT_TRUE(run.Running());
    EXPECT_EQ(RunToEnd(run), 1) << log.all();
    const BurnProgressRun::View view = run.Snapshot();
    EXPECT_EQ(view.status, "Status: Burn Compete");
    EXPECT_EQ(view.percent, 100);
    EXPECT_EQ(view.barText, "Burning 100% Complete");
    EXPECT_EQ(view.tooltip, "PLENK Manager - Logged In");
    EXPECT_FALSE(view.trayAnimating);
    // rfind with position 0 only matches at the start, so this is a prefix check; the speed itself
    // varies and is left open.
    EXPECT_EQ(view.speed.rfind("Burning Speed: ", 0), 0u) << view.speed;
    EXPECT_TRUE(messages.shown.empty());

    const auto info = test::CdInfoTracks(cue);
    // One entry more than the two tracks, because the entry after a track is needed to tell where
    // that track ends.
    ASSERT_EQ(info.size(), 3u);
    const std::string bin = test::ReadFile(dir / "burn.bin");
    // The second track's start sector times 2352 bytes is the length of the first track. Three
    // seconds of 44.1 kHz stereo 16-bit sound are 529200 bytes, exactly 225 sectors, so no padding
    // disturbs the comparison. substr(44) skips the WAV header.
    EXPECT_TRUE(bin.substr(0, std::size_t(info[1].lsn) * 2352) == test::ReadFile(wav).substr(44))
        << "the CD WAV's PCM is burnt unchanged";
    const std::string text = RunTool({"cd-info", "--no-header", "--no-device-info", "--cue-file", cue});
    for (const char* expected : {"Wav Title", "Wav Artist", "Mp3 Title", "Mp3 Artist"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(BurnProgressRunTest, AMissingSourceFailsTheBurnWithResultZero)
{
    ::setenv("PLENK_CD_IMAGES", (dir / "burn.cue").c_str(), 1);
    BurnProgressRun run(messages, {tmp, PLENK_LIBRARY_DIR});
    // The file was never made, yet Begin is expected to return Burning: the failure has to come
    // out of the ticks that follow.
    ASSERT_EQ(run.Begin({{"A", "T", dir / "deleted.wav"}}, 0), BurnProgressRun::Start::Burning);
    EXPECT_EQ(RunToEnd(run), 0);
    EXPECT_EQ(run.Snapshot().status, "Status: Burn Failed");
    EXPECT_EQ(messages.shown, std::vector<std::string>{"An error occured when trying to burn!"});
    struct stat st {};
    EXPECT_NE(::stat((dir / "burn.bin").c_str(), &st), 0) << "no image";
}

TEST_F(BurnProgressRunTest, ACancelledDiscQuestionStartsNoBurn)
{
    const test::CdImage written = test::MakeCdImage(dir, "written", {1});
    const std::string before = test::ReadFile(written.bin);
    ::setenv("PLENK_CD_IMAGES", written.cue.c_str(), 1);
    messages.answers = {true, false};  // another disc, then cancel
    BurnProgressRun run(messages, {tmp, PLENK_LIBRARY_DIR});
    EXPECT_EQ(run.Begin({{"A", "T", test::MakeWav(dir, "a.wav", 1)}}, 0), BurnProgressRun::Start::Refused);
    // A refused start still leaves the result 0, unlike NotStarted, which leaves no result at all.
    EXPECT_EQ(run.Result(), 0);
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(test::ReadFile(written.bin) == before);
}

TEST_F(BurnProgressRunTest, AFailingDriveEndsTheDiscCheckLikeACancel)
{
    ::setenv("PLENK_CD_IMAGES", (dir / "burn.cue").c_str(), 1);
    BurnProgressRun run(messages, {tmp, PLENK_LIBRARY_DIR});
    // The variable names a single image, so index 3 has no drive behind it. The source does not
    // exist either, but the one expected message is about the drive.
    EXPECT_EQ(run.Begin({{"A", "T", dir / "a.wav"}}, 3), BurnProgressRun::Start::Refused);
    EXPECT_EQ(run.Result(), 0);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"An error occured when trying to read the selected drive."});
}

TEST_F(BurnProgressRunTest, NoDrivesMeansNothingStarts)
{
    // PLENK_CD_IMAGES is left unset here on purpose, so there is no image drive to find.
    BurnProgressRun run(messages, {tmp, PLENK_LIBRARY_DIR});
    EXPECT_EQ(run.Begin({{"A", "T", dir / "a.wav"}}, 0), BurnProgressRun::Start::NotStarted);
    EXPECT_FALSE(run.Result().has_value());
    EXPECT_FALSE(run.Running());
}

TEST_F(BurnProgressRunTest, CancelDuringTheBurnEndsWithZeroAndNoImage)
{
    const std::string cue = dir / "burn.cue";
    ::setenv("PLENK_CD_IMAGES", cue.c_str(), 1);
    const std::string wav = test::MakeWav(dir, "long.wav", 20);
    // Ten rows share one file of 20 seconds, 200 seconds of sound in all, to keep the burn busy
    // when the cancel arrives.
    std::vector<BurnTrackRow> tracks(10, BurnTrackRow{"A", "T", wav});
    BurnProgressRun run(messages, {tmp, PLENK_LIBRARY_DIR});
    ASSERT_EQ(run.Begin(tracks, 0), BurnProgressRun::Start::Burning);
    bool asked = false;
    EXPECT_EQ(RunToEnd(run,
                       [&] {
                           // Cancel is sent once, after the first tick. Its status is read at
                           // once, because later ticks replace it with the final one.
                           if (asked) return;
                           asked = true;
                           run.Cancel();
                           EXPECT_EQ(run.Snapshot().status, "Status: Cancelling Burn...");
                       }),
              0);
    const BurnProgressRun::View view = run.Snapshot();
    EXPECT_EQ(view.status, "Status: Burn Cancelled");
    EXPECT_EQ(view.barText, "Burning 0%");
    // Result 0 is shared with a failed burn; the silence here and the status text are what set a
    // cancel apart.
    EXPECT_TRUE(messages.shown.empty());
    struct stat st {};
    EXPECT_NE(::stat(cue.c_str(), &st), 0) << "no image";
}

}  // namespace
}  // namespace plenk
