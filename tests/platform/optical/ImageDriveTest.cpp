// The image drive through the real libcdio BIN/CUE driver and cdio-paranoia,
// checked against cd-info and cd-paranoia on the same images.
#include "platform/optical/LibburnDiscJob.h"
#include "platform/optical/DriveList.h"
#include "platform/optical/ImageDrive.h"
#include "platform/optical/OpticalLibraries.h"
#include "tests/platform/optical/CdImages.h"

#include <gtest/gtest.h>
#include <libburn/libburn.h>

namespace plenk::platform {
namespace {

using test::CdImage;
using test::TempDir;

// GrabTrack's own result is dropped: callers judge by the bytes collected and by `error`.
std::string Grab(OpticalDrive& drive, int number, std::string& error, const std::atomic<bool>& cancel = false)
{
    std::string bytes;
    // The comma expression appends the block and then returns true, which asks for more.
    drive.GrabTrack(
        number, [&](const std::uint8_t* data, std::size_t size) { return bytes.append((const char*)data, size), true; },
        cancel, nullptr, error);
    return bytes;
}

TEST(ImageDrive, TocEqualsCdInfoForAudioAndDataFirstImages)
{
    TempDir dir;
    for (bool dataFirst : {false, true}) {
        // The 190 second track puts the next start past three minutes, so the minutes field of the
        // cue is exercised too. Separate names keep the second image from overwriting the first.
        const CdImage image = test::MakeCdImage(dir, dataFirst ? "mixed" : "audio", {190, 45, 60}, dataFirst);
        ImageDrive drive(image.cue);
        std::vector<TocEntry> toc;
        std::string error;
        ASSERT_TRUE(drive.ReadToc(toc, error)) << error;
        const auto expected = test::CdInfoTracks(image.cue);
        // The extra row is what makes expected[i + 1] valid for the last track, whose end is the
        // start of the lead-out.
        ASSERT_EQ(expected.size(), toc.size() + 1) << "tracks and the lead-out";
        for (std::size_t i = 0; i < toc.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(toc[i].number, expected[i].number);
            EXPECT_EQ(toc[i].startLba, expected[i].lsn);
            EXPECT_EQ(toc[i].endLba, expected[i + 1].lsn);
            EXPECT_EQ(toc[i].audio, expected[i].audio);
        }
        EXPECT_EQ(toc.front().audio, !dataFirst);
    }
}

TEST(ImageDrive, GrabbedTrackEqualsTheBinAndCdParanoia)
{
    TempDir dir;
    const CdImage image = test::MakeCdImage(dir, "disc", {3, 2, 4}, true);
    ImageDrive drive(image.cue);
    std::string error;
    const std::string grabbed = Grab(drive, 3, error);
    ASSERT_TRUE(error.empty()) << error;
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes of
    // audio.
    EXPECT_TRUE(grabbed == test::ReadFile(image.trackPcm[1])) << "disc track 3 is the second audio track";
    test::RunTool({"cd-paranoia", "-d", image.cue, "-w", "3", dir / "ref.wav"});
    // Skips the 44-byte WAV header, leaving the bare samples.
    EXPECT_TRUE(grabbed == test::ReadFile(dir / "ref.wav").substr(44));
}

TEST(ImageDrive, CancelledGrabStops)
{
    TempDir dir;
    const CdImage image = test::MakeCdImage(dir, "disc", {2});
    ImageDrive drive(image.cue);
    std::string error;
    // Set before the grab begins, so not even a first block may be delivered.
    std::atomic<bool> cancel = true;
    EXPECT_TRUE(Grab(drive, 1, error, cancel).empty());
    EXPECT_EQ(error, "cancelled");
}

TEST(ImageDrive, BrokenImagesFailWithAReason)
{
    TempDir dir;
    const CdImage missing = test::MakeCdImage(dir, "missing", {2, 2});
    ::unlink(missing.bin.c_str());
    const CdImage shortBin = test::MakeCdImage(dir, "short", {2, 2});
    // Each track has 150 sectors, so a file of 100 ends inside the first track and before the
    // second one starts.
    test::WriteFile(shortBin.bin, test::ReadFile(shortBin.bin).substr(0, 2352 * 100));
    const CdImage ragged = test::MakeCdImage(dir, "ragged", {2});
    // One extra byte makes the size no multiple of 2352, although every sector the cue names is
    // present.
    test::WriteFile(ragged.bin, test::ReadFile(ragged.bin) + "x");
    for (const CdImage* image : {&missing, &shortBin, &ragged}) {
        ImageDrive drive(image->cue);
        std::vector<TocEntry> toc;
        std::string error;
        EXPECT_FALSE(drive.ReadToc(toc, error)) << image->cue;
        EXPECT_FALSE(error.empty());
        // Track 1 of the ragged image is complete, yet nothing may be delivered: a broken image is
        // refused as a whole.
        EXPECT_TRUE(Grab(drive, 1, error).empty());
    }
}

// A cue that is absent and one that is empty must give the same status. A written image still
// reports the writable kind, but is not blank and has no free blocks.
TEST(ImageDrive, MissingOrEmptyCueIsABlankCdR)
{
    TempDir dir;
    test::WriteFile(dir / "empty.cue", "");
    const CdImage written = test::MakeCdImage(dir, "written", {1});
    struct Case {
        std::string cue;
        bool blank;
        std::int64_t free;
    };
    for (const Case& c :
         {Case{dir / "none.cue", true, 359849}, Case{dir / "empty.cue", true, 359849}, Case{written.cue, false, 0}}) {
        ImageDrive drive(c.cue);
        DiscStatus status;
        std::string error;
        ASSERT_TRUE(drive.ReadDiscStatus(status, error));
        EXPECT_EQ(status.kind, DiscKind::WritableCd);
        EXPECT_EQ(status.blank, c.blank) << c.cue;
        EXPECT_EQ(status.freeBlocks, c.free);
    }
}

TEST(ImageDrive, ImageListFollowsTheEnvironmentValue)
{
    // The doubled colon encloses an empty item, which must not become a drive; the order of the
    // others is kept.
    const auto drives = ImageDrivesFrom("/a/one.cue::/b/two.cue");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[1]->Identity().device, "/b/two.cue");
    EXPECT_TRUE(drives[0]->IsImage());
}

// The libraries run for the length of one test. Jobs are locals of the test bodies, so they are
// destroyed before TearDown stops the libraries.
class AudioDiscJobTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartOpticalLibraries()); }
    void TearDown() override { StopOpticalLibraries(); }
    TempDir dir;
};

TEST_F(AudioDiscJobTest, CdTextPacksAreMadeForTheTracksAndTheDisc)
{
    const CdImage image = test::MakeCdImage(dir, "src", {1, 1});
    LibburnDiscJob job("PLENK Burn CD");
    std::string error;
    for (const auto& pcm : image.trackPcm) ASSERT_TRUE(job.AddTrack(pcm, error)) << error;
    // The title given to the constructor already makes packs before a track has any text, so later
    // counts are compared with this one.
    const int discOnly = job.CdTextPackCount();
    EXPECT_GT(discOnly, 0);
    ASSERT_TRUE(job.SetCdText(1, "Artist One", "Title One", error));
    ASSERT_TRUE(job.SetCdText(2, "", "Title Two", error)) << "an empty performer is left out";
    ASSERT_TRUE(job.SetCdText(0, "", "PLENK Burn CD", error));
    EXPECT_GT(job.CdTextPackCount(), discOnly);
    // Two tracks of one second at 75 sectors each.
    EXPECT_EQ(job.TotalSectors(), 150);
    unsigned char* packs = nullptr;
    int count = 0;
    // `count` first receives the number of sessions and then the number of packs. libburn
    // allocates the pack array, and the caller has to free it.
    ASSERT_GT(burn::burn_cdtext_from_session(burn::burn_disc_get_sessions(job.Disc(), &count)[0], &packs, &count, 0),
              0);
    EXPECT_EQ(count, job.CdTextPackCount());
    std::free(packs);
}

TEST_F(AudioDiscJobTest, TextsBeyondTheCdTextCapacityFailOnlyTheirItem)
{
    const CdImage image = test::MakeCdImage(dir, "src", {1, 1, 1, 1});
    LibburnDiscJob job("PLENK Burn CD");
    std::string error;
    for (const auto& pcm : image.trackPcm) ASSERT_TRUE(job.AddTrack(pcm, error));
    int failed = 0;  // distinct titles: libburn packs a repeated text as a reference
    // The titles are runs of 'b', 'c', 'd' and 'e'. SetCdText refuses an item when it is set, so
    // the count shows how many did not fit.
    for (int track = 1; track <= 4; ++track)
        failed += job.SetCdText(track, "A", std::string(1023, char('a' + track)), error) ? 0 : 1;
    EXPECT_EQ(failed, 2) << "two 1023-byte titles fill the lead-in";
    EXPECT_GT(job.CdTextPackCount(), 0) << "the items that fit still make packs";
    // A refused title is not kept in the track, so it cannot spoil the packs made later.
    EXPECT_TRUE(job.Tracks().back().title.empty());
}

TEST_F(AudioDiscJobTest, RefusesAHundredthTrackAndPartialSectors)
{
    const CdImage image = test::MakeCdImage(dir, "src", {1});
    LibburnDiscJob job("PLENK Burn CD");
    std::string error;
    // The same file may be added repeatedly, so one short track is enough to reach the limit of
    // 99.
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(job.AddTrack(image.trackPcm[0], error));
    EXPECT_FALSE(job.AddTrack(image.trackPcm[0], error));
    test::WriteFile(dir / "odd.pcm", std::string(1000, '\0'));
    // A fresh job, because the full one would refuse the file for its track count. Here the reason
    // is the 1000 bytes, which do not fill a 2352-byte sector.
    LibburnDiscJob other("");
    EXPECT_FALSE(other.AddTrack(dir / "odd.pcm", error));
}

}  // namespace
}  // namespace plenk::platform
