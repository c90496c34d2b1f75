// The rip window's run on image drives: workers per track, bars, results,
// failures and cancel; the WAVs against cd-paranoia.
#include "tests/platform/optical/CdImages.h"
#include "tests/support/LogCapture.h"
#include "tests/tools/cd/CdTestSupport.h"
#include "tools/cd/CdRipRun.h"
#include "tools/cd/UploadCdChoice.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace plenk {
namespace {

using test::TempDir;

// Drives the rip controller without its window. PLENK_CD_IMAGES is set by SelectionOf and unset
// afterwards, so no test inherits another's disc.
class CdRipRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0); }
    void TearDown() override { ::unsetenv("PLENK_CD_IMAGES"); }

    // The selection "Add From CD" makes for the image, every row checked.
    CdTrackSelection SelectionOf(const std::string& cue)
    {
        ::setenv("PLENK_CD_IMAGES", cue.c_str(), 1);
        // The selection comes from the real disc reading and add steps rather than being filled in
        // by hand. The upload folder is created here too, because the ripped WAVs are expected in
        // it.
        test::ScriptedLookupView view;
        UploadCdChoice choice(messages, view, {dir.path(), false, "", {dir / "data", PLENK_LIBRARY_DIR}});
        EXPECT_TRUE(choice.ReadDisc());
        EXPECT_TRUE(choice.OnAdd());
        RunTool({"mkdir", "-p", dir / "data/tmp/upload"});
        return choice.Selection();
    }
    static void RunTool(const std::vector<std::string>& argv) { test::RunTool(argv); }

    // Ticks like the window's timer until the run ends; the overall texts seen.
    std::set<std::string> RunToEnd(CdRipRun& run, const std::function<void(const CdRipRun::View&)>& onTick = {})
    {
        std::set<std::string> seen;
        // Up to 60000 pauses of 5 ms, about 300 seconds. If the run has not ended by then the loop
        // gives up and Result stays empty, which the callers' checks catch.
        for (int i = 0; i < 60000 && !run.Result(); ++i) {
            run.Tick();
            const auto view = run.Snapshot();
            // Texts are collected after every tick because the ones in between are gone by the
            // end; the set keeps each distinct text once.
            seen.insert(view.overallText);
            if (onTick) onTick(view);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seen;
    }

    TempDir dir;
    test::ScriptedMessages messages;
    test::LogCapture log;
};

TEST_F(CdRipRunTest, ThreeTracksRipInOrderIntoTheirWavs)
{
    const auto image = test::MakeCdImage(dir, "disc", {2, 3, 2}, true);
    CdTrackSelection selection = SelectionOf(image.cue);
    // The run writes its results back into this selection, where the checks read them, so the
    // selection has to outlive the run.
    CdRipRun run(messages, {dir / "data", PLENK_LIBRARY_DIR}, selection);
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.Snapshot().trayAnimating);
    const auto seen = RunToEnd(run);
    ASSERT_EQ(run.Result(), 1);
    // One and two of three tracks done, rounded down: 33.3 gives 33 and 66.7 gives 66.
    EXPECT_TRUE(seen.count("33% Complete") && seen.count("66% Complete")) << ::testing::PrintToString(seen);
    const auto view = run.Snapshot();
    EXPECT_EQ(view.overallText, "100% Complete");
    EXPECT_EQ(view.tooltip, "Ripping 100% 3 of 3");
    EXPECT_FALSE(view.trayAnimating);
    EXPECT_EQ(view.speed, "Ripping Speed: Unknown");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto row = std::size_t(i);
        EXPECT_EQ(selection.ripped[row], 1);
        EXPECT_EQ(selection.fileFormat[row], "WAV");
        EXPECT_EQ(selection.origin[row], "CD");
        EXPECT_EQ(selection.ripPath[row], dir.path() + "/data/tmp/upload/" + selection.fileId[row] + ".wav");
        // Titles follow the disc's numbering, not the row's: row 0 is "Track02", as track 1 holds
        // the data.
        EXPECT_EQ(selection.displayTitle[row], "Track0" + std::to_string(i + 2));
        EXPECT_NE(selection.fileSizeText[row].find(" KB"), std::string::npos);
        // Row i is disc track i + 2: the disc starts with data.
        RunTool({"cd-paranoia", "-d", image.cue, "-w", std::to_string(i + 2), dir / "ref.wav"});
        // cd-paranoia reads the same image as a reference. Both headers are skipped, so only the
        // samples have to agree.
        EXPECT_TRUE(test::ReadFile(selection.ripPath[row]).substr(44) == test::ReadFile(dir / "ref.wav").substr(44));
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CdRipRunTest, AFailingTrackIsSkippedAndTheRunEndsWithOne)
{
    const auto image = test::MakeCdImage(dir, "disc", {1, 1, 1});
    CdTrackSelection selection = SelectionOf(image.cue);
    // A folder with the second WAV's name stands in its place, so that file cannot be created
    // while its neighbours can.
    RunTool({"mkdir", "-p", selection.targetFolder[1] + selection.fileId[1] + ".wav"});
    CdRipRun run(messages, {dir / "data", PLENK_LIBRARY_DIR}, selection);
    ASSERT_TRUE(run.Start());
    RunToEnd(run);
    EXPECT_EQ(run.Result(), 1);
    // The selection holds more slots than the disc has tracks, so just the first three are
    // compared. The 0 in the middle is the blocked track; the one after it was still ripped.
    EXPECT_EQ(std::vector<int>(selection.ripped.begin(), selection.ripped.begin() + 3), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Error Occured when trying to rip the track!"});
}

TEST_F(CdRipRunTest, CancelDuringTheSecondTrackEndsWithZero)
{
    // The second track lasts 120 seconds so that the cancel lands while it is being ripped, not
    // after it.
    const auto image = test::MakeCdImage(dir, "disc", {1, 120, 1});
    CdTrackSelection selection = SelectionOf(image.cue);
    CdRipRun run(messages, {dir / "data", PLENK_LIBRARY_DIR}, selection);
    ASSERT_TRUE(run.Start());
    bool cancelled = false;
    RunToEnd(run, [&](const CdRipRun::View& view) {
        // The window title tells when the second track has begun; the flag keeps Cancel to a
        // single call.
        if (!cancelled && view.windowTitle == "Ripping 2 of 3") run.Cancel(), cancelled = true;
    });
    EXPECT_EQ(run.Result(), 0);
    EXPECT_EQ(selection.ripped[0], 1);
    EXPECT_EQ(selection.ripped[2], 0);
    EXPECT_TRUE(messages.shown.empty()) << "a cancel shows no rip error";
    // ls -A lists hidden files too, so a partial file under a dot name would also show up here.
    const std::string upload = test::RunCommand("ls -A '" + dir.path() + "/data/tmp/upload'");
    EXPECT_EQ(upload, selection.fileId[0] + ".wav\n") << "only the first WAV, nothing partial";
}

TEST_F(CdRipRunTest, NoSelectedTrackStartsNothing)
{
    const auto image = test::MakeCdImage(dir, "disc", {1});
    CdTrackSelection selection = SelectionOf(image.cue);
    // Every row is unchecked after the disc was read, so the tracks are there but none is wanted.
    selection.selected.fill(0);
    CdRipRun run(messages, {dir / "data", PLENK_LIBRARY_DIR}, selection);
    EXPECT_FALSE(run.Start());
    // A tick after a refused start must change nothing: no worker, no result, and the bar still at
    // 0%.
    run.Tick();
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(run.Result().has_value());
    EXPECT_EQ(run.Snapshot().overallText, "0% Complete");
}

}  // namespace
}  // namespace plenk
