// The drive client's jobs on image drives (PLENK_CD_IMAGES), with the real
// libraries and real media tools for every reference.
#include "tests/platform/optical/CdImages.h"
#include "tests/support/LogCapture.h"
#include "tests/tools/cd/CdTestSupport.h"
#include "tools/optical/DriveProgressValues.h"
#include "tools/optical/StarBurnClient.h"

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <utility>

namespace plenk {
namespace {

using test::CdImage;
using test::RunTool;
using test::TempDir;

// Lists the visible files of a folder, plus hidden ones with "plenk-tmp" in their name, so that
// temporary files left by a job are counted as leftovers.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives the same empty list as an empty one, so a check for no
    // files means something only if the folder exists. SetUp creates tmp for that reason.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.' || std::string(entry->d_name).find("plenk-tmp") != std::string::npos)
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// Gives each test its own folder, a message script and a log capture. Jobs address a drive by its
// index in the order of the cues.
class StarBurnClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunTool({"mkdir", "-p", tmp});
        ::unsetenv("PLENK_CD_IMAGES");
    }
    void TearDown() override { ::unsetenv("PLENK_CD_IMAGES"); }

    // A client over the given cues as its only image drives, listed.
    std::unique_ptr<StarBurnClient> ClientOver(const std::vector<std::string>& cues)
    {
        // Joins the cues with colons, the separator of PLENK_CD_IMAGES. The variable is set before
        // the client lists its drives, and the listing has to succeed before a test may use a
        // drive index.
        std::string list;
        for (const auto& cue : cues) list += (list.empty() ? "" : ":") + cue;
        ::setenv("PLENK_CD_IMAGES", list.c_str(), 1);
        auto client = std::make_unique<StarBurnClient>(messages, StarBurnClientFolders{tmp, PLENK_LIBRARY_DIR});
        EXPECT_TRUE(client->ListDrives());
        return client;
    }

    TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // declaration.
    std::string tmp = dir / "data/tmp";
    test::ScriptedMessages messages;
    test::LogCapture log;
};

TEST_F(StarBurnClientTest, NoDriveAndNoImageIsRefusedWithItsMessage)
{
    // Made directly, because ClientOver would set an image drive and expect the listing to
    // succeed.
    StarBurnClient client(messages, {tmp, PLENK_LIBRARY_DIR});
    EXPECT_FALSE(client.ListDrives());
    EXPECT_EQ(messages.shown, std::vector<std::string>{"No usable CD Drives were found."});
    EXPECT_EQ(client.DriveCount(), 0);
}

TEST_F(StarBurnClientTest, RowsMatchCdInfoAndDataFirstKeepsDiscPositions)
{
    const CdImage audio = test::MakeCdImage(dir, "audio", {190, 45, 60});
    const CdImage mixed = test::MakeCdImage(dir, "mixed", {190, 45, 60}, true);
    auto client = ClientOver({audio.cue, mixed.cue});
    ASSERT_EQ(client->DriveCount(), 2);
    EXPECT_EQ(client->DriveTable()[1].deviceName, mixed.cue);

    EXPECT_EQ(client->ReadDiscTracks(0), 3);
    std::vector<std::string> names, lengths;
    for (const auto& row : client->DiscTrackRows()) names.push_back(row.name), lengths.push_back(row.length);
    EXPECT_EQ(names, (std::vector<std::string>{"Track01", "Track02", "Track03"}));
    // The lengths that cd-info's start positions give.
    const auto info = test::CdInfoTracks(audio.cue);
    // info has one more entry than there are tracks, the lead-out, so i + 1 is valid for the last
    // track too.
    for (std::size_t i = 0; i < 3; ++i) {
        const CdPosition start = PositionOfLba(info[i].lsn), end = PositionOfLba(info[i + 1].lsn);
        EXPECT_EQ(lengths[i], TrackLengthText(start, end));
    }
    EXPECT_EQ(lengths, (std::vector<std::string>{"03:10", "00:45", "01:00"}));

    // The return value counts audio tracks, here 3, but the rows hold all 4 tracks with the data
    // track first. A row index is therefore the disc position less one.
    EXPECT_EQ(client->ReadDiscTracks(1), 3) << "audio tracks only";
    const auto& rows = client->DiscTrackRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0].audio);
    EXPECT_EQ(rows[1].name, "Track02");
    EXPECT_EQ(rows[1].length, "03:10");
    EXPECT_EQ(rows[3].discPosition, 4);
    EXPECT_TRUE(client->HasAudioTracks());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StarBurnClientTest, RippedWavEqualsCdParanoiaAndCancelLeavesNothing)
{
    // The data track comes first, so the two audio tracks are numbers 2 and 3 on the disc.
    const CdImage image = test::MakeCdImage(dir, "disc", {3, 4}, true);
    auto client = ClientOver({image.cue});
    const std::string wav = dir / "track.wav";
    // The last argument is a row index that counts the data track: 2 means disc track 3. It is
    // therefore compared with cd-paranoia's track 3 and with the second audio source, trackPcm[1].
    ASSERT_TRUE(client->RipTrack(0, wav, 2)) << log.all();
    RunTool({"cd-paranoia", "-d", image.cue, "-w", "3", dir / "ref.wav"});
    // The first 44 bytes are the WAV header, which may differ between the tools; the samples must
    // match exactly. Comparing inside EXPECT_TRUE keeps whole files out of the failure text.
    EXPECT_TRUE(test::ReadFile(wav).substr(44) == test::ReadFile(dir / "ref.wav").substr(44));
    EXPECT_TRUE(test::ReadFile(wav).substr(44) == test::ReadFile(image.trackPcm[1]));
    EXPECT_EQ(RunTool({"soxi", "-r", wav}), "44100\n");
    EXPECT_EQ(RunTool({"soxi", "-b", wav}), "16\n");
    EXPECT_EQ(RunTool({"soxi", "-c", wav}), "2\n");
    EXPECT_EQ(RipProgressPercent.load(), 100);

    // The cancel is asked for before the rip starts, so the request has to last until RipTrack
    // sees it. RipTrack then returns false but shows no message, unlike a real failure.
    client->CancelRip();
    EXPECT_FALSE(client->RipTrack(0, dir / "cancelled.wav", 1));
    EXPECT_TRUE(messages.shown.empty()) << "a cancelled rip shows nothing";
    const auto left = FilesIn(dir.path());
    // Any name containing "cancelled" counts, including a hidden temporary file made from the
    // target name.
    EXPECT_EQ(
        std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.find("cancelled") != n.npos; }), 0);
}

TEST_F(StarBurnClientTest, RipOfADataTrackFailsWithItsMessage)
{
    const CdImage image = test::MakeCdImage(dir, "disc", {2}, true);
    auto client = ClientOver({image.cue});
    // Row 0 is the data track. The log counts tracks from 1, so it names track 1.
    EXPECT_FALSE(client->RipTrack(0, dir / "data.wav", 0));
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Error Occured when trying to rip the track!"});
    EXPECT_TRUE(log.contains("Rip of track 1 failed"));
    const auto left = FilesIn(dir.path());
    EXPECT_EQ(
        std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.find("data.wav") != n.npos; }), 0);
}

TEST_F(StarBurnClientTest, BlankCheckOfBlankAndWrittenImages)
{
    const CdImage written = test::MakeCdImage(dir, "written", {1});
    // No file is made for blank.cue, and a cue that does not exist counts as a drive with a blank
    // disc.
    auto client = ClientOver({dir / "blank.cue", written.cue});
    std::int64_t bytes = 0, seconds = 0;
    EXPECT_EQ(client->CheckBlankDisc(0, bytes, seconds), BlankDiscPresent);
    // Capacity is sectors times 2048 data bytes, 736,970,752 in all. The playing time uses 75
    // sectors a second: 359849 / 75 is 4797.99, cut to 4797.
    EXPECT_EQ(bytes, 359849LL * 2048);
    EXPECT_EQ(seconds, 4797);
    // The same message is answered twice: refusing it gives UserCancelled, accepting it gives
    // CheckAgain, which leaves the next check to the caller.
    messages.answers = {false, true};
    EXPECT_EQ(client->CheckBlankDisc(1, bytes, seconds), UserCancelled);
    EXPECT_EQ(client->CheckBlankDisc(1, bytes, seconds), CheckAgain);
    const std::string notBlank = "This disc is not blank. Please place a blank disc in the drive, close, and press OK!";
    EXPECT_EQ(messages.shown, (std::vector<std::string>{notBlank, notBlank}));
    // Just two drives are listed, so index 7 has to be reported as an error.
    EXPECT_EQ(client->CheckBlankDisc(7, bytes, seconds), DriveError);
}

// Burn sources made by real encoders, with the reference PCM of each.
struct BurnSources {
    // The two lists run in parallel: references[i] holds the expected samples of paths[i], as
    // 16-bit stereo at 44.1 kHz without a header.
    std::vector<std::string> paths;
    std::vector<std::string> references;
};

// Makes four kinds of source: a WAV already in CD format, an MP3, a WMA and a WAV at 48 kHz. The
// first needs no conversion, while the last needs a new sample rate.
BurnSources MakeSources(const TempDir& dir)
{
    BurnSources s;
    const std::string wav = dir / "cd.wav", wav48 = dir / "hi.wav";
    RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine", "440", "vol", "0.5"});
    RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav48, "synth", "2.5", "sine", "523", "vol", "0.5"});
    RunTool({"lame", "--quiet", "-b", "192", wav, dir / "song.mp3"});
    RunTool({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "wmav2", "-b:a", "192k", dir / "song.wma"});
    s.paths = {wav, dir / "song.mp3", dir / "song.wma", wav48};
    // The references are added in the order of paths: the WAV's own samples, the MP3 as decoded by
    // mpg123, then the WMA and the 48 kHz file as converted by ffmpeg.
    s.references.push_back(test::ReadFile(wav).substr(44));
    s.references.push_back(RunTool({"mpg123", "-q", "-s", dir / "song.mp3"}));
    for (const std::string& source : {s.paths[2], s.paths[3]})
        s.references.push_back(
            RunTool({"ffmpeg", "-v", "error", "-i", source, "-f", "s16le", "-ar", "44100", "-ac", "2", "-"}));
    return s;
}

// Signal-to-noise ratio in decibels of a against the reference b, over the length both share. At
// 60 dB the noise has a millionth of the signal's power.
double SnrDb(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size()) / 2;
    const auto* x = reinterpret_cast<const std::int16_t*>(a.data());
    const auto* y = reinterpret_cast<const std::int16_t*>(b.data());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        signal += double(y[i]) * y[i];
        noise += double(x[i] - y[i]) * (x[i] - y[i]);
    }
    // Without any difference the quotient would divide by zero, so 200 stands for an exact match.
    // Input without samples ends here too, which is why the caller also compares sizes.
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

// Rounds up to full audio sectors of 2352 bytes: 2352 stays as it is, 2353 becomes 4704, and 0
// stays 0.
std::size_t WholeSectors(std::size_t bytes) { return (bytes + 2351) / 2352 * 2352; }

TEST_F(StarBurnClientTest, BurnConvertsEverySourceAndWritesCdTextToTheImage)
{
    const BurnSources sources = MakeSources(dir);
    const std::string cue = dir / "burn.cue";
    auto client = ClientOver({cue});
    // Fills the slots 0 to 3. The burn below takes the drive index and the number of slots to
    // write.
    for (int i = 0; i < 4; ++i)
        client->SetBurnTrack(i, "Performer " + std::to_string(i + 1), "Title " + std::to_string(i + 1),
                             sources.paths[i]);
    ASSERT_TRUE(client->BurnDiscAtOnce(0, 4)) << log.all();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(BurnProgressPercent.load(), 100);
    // The MP3, WMA and 48 kHz sources had to be converted first, and those copies must be gone
    // after the burn.
    EXPECT_TRUE(FilesIn(tmp).empty()) << "converted sources are removed";

    const auto info = test::CdInfoTracks(cue);
    // Four tracks and the lead-out, which the lambda below needs to find the end of the last
    // track.
    ASSERT_EQ(info.size(), 5u);
    const std::string bin = test::ReadFile(dir / "burn.bin");
    // Cuts one track out of the image: a sector number times 2352 is its byte offset, and the next
    // entry's start gives the length.
    auto track = [&](int i) {
        return bin.substr(std::size_t(info[i].lsn) * 2352, std::size_t(info[i + 1].lsn - info[i].lsn) * 2352);
    };
    // Three seconds are 529,200 bytes, exactly 225 sectors, so this track needs no padding and
    // compares directly.
    EXPECT_TRUE(track(0) == sources.references[0]) << "CD audio is burnt unchanged";
    std::string mp3 = sources.references[1];
    // The burn fills the last sector with silence, so the reference is padded with zero bytes in
    // the same way before the exact comparison.
    mp3.resize(WholeSectors(mp3.size()), '\0');
    EXPECT_TRUE(track(1) == mp3) << track(1).size() << " vs " << mp3.size();
    // Two converters need not agree bit for bit on the WMA and the resampled WAV, so these tracks
    // are checked by padded size and by closeness.
    for (int i : {2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(track(i).size(), WholeSectors(sources.references[std::size_t(i)].size()));
        EXPECT_GE(SnrDb(track(i), sources.references[std::size_t(i)]), 60.0);
    }

    const std::string text = RunTool({"cd-info", "--no-header", "--no-device-info", "--cue-file", cue});
    EXPECT_NE(text.find("PLENK Burn CD"), std::string::npos) << text;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NE(text.find("Title " + std::to_string(i)), std::string::npos);
        EXPECT_NE(text.find("Performer " + std::to_string(i)), std::string::npos);
    }
    int status = -1;  // cdrdao finds the bin from its working folder
    const std::string toc = test::RunCommand("cd '" + dir.path() + "' && cdrdao show-toc burn.cue 2>&1", &status);
    EXPECT_EQ(status, 0) << toc;

    std::int64_t bytes = 0, seconds = 0;
    // A written image is no longer blank, so the check asks, and the scripted refusal turns into
    // UserCancelled.
    messages.answers = {false};
    EXPECT_EQ(client->CheckBlankDisc(0, bytes, seconds), UserCancelled) << "the image now holds a disc";
}

// The burn's debug lines pass through here: the line it writes right before
// the image is written cancels the burn on the burning thread itself, so the
// cancel arrives at the same step however loaded the machine is.
StarBurnClient* cancelAtTheWrite = nullptr;
// The log function that was in place before. The hook passes each line on to it, so the log
// capture still sees what the test looks for.
PlenkAgent::LogEntry capturedDebug = nullptr;
// The log hook is a plain function pointer that cannot carry state, which is why the client and
// the earlier function are kept in variables outside it.
int CancelWhenTheWriteStarts(const char* message, const char* location)
{
    if (std::string(message).find("Burning Disc") != std::string::npos) cancelAtTheWrite->CancelBurn();
    return capturedDebug(message, location);
}

TEST_F(StarBurnClientTest, CancelledBurnIsASuccessThatLeavesNoImage)
{
    const CdImage source = test::MakeCdImage(dir, "src", {20});
    // The image's track samples have no header, so sox has to be told their format to wrap them as
    // a WAV.
    RunTool({"sox", "-t", "raw", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", source.trackPcm[0],
             dir / "long.wav"});
    const std::string cue = dir / "burn.cue";
    auto client = ClientOver({cue});
    for (int i = 0; i < 10; ++i) client->SetBurnTrack(i, "A", "T", dir / "long.wav");
    // Both are set in this order because the hook uses the client as soon as it sees the line
    // about the write.
    cancelAtTheWrite = client.get();
    capturedDebug = std::exchange(PlenkAgent::LogDebug, &CancelWhenTheWriteStarts);
    // An EXPECT and not an ASSERT, since a failed ASSERT would leave the test before the next line
    // puts the log function back, and the hook would keep pointing to a client that is gone.
    EXPECT_TRUE(client->BurnDiscAtOnce(0, 10));
    PlenkAgent::LogDebug = capturedDebug;
    // Proves that the hook saw its line, so the burn did not end at an earlier step.
    EXPECT_TRUE(log.contains("Burning Disc")) << "cancelled while writing, not before";
    EXPECT_TRUE(messages.shown.empty());
    const auto left = FilesIn(dir.path());
    // Counts names that start with "burn", which covers both the cue and the bin.
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.rfind("burn", 0) == 0; }), 0);
    EXPECT_TRUE(FilesIn(tmp).empty());
    std::int64_t bytes = 0, seconds = 0;
    // With no cue left behind, the drive reads as blank again and the same disc could be used for
    // another burn.
    EXPECT_EQ(client->CheckBlankDisc(0, bytes, seconds), BlankDiscPresent) << "the drive still holds a blank disc";
}

TEST_F(StarBurnClientTest, FailingCdTextItemIsLoggedAndTheBurnGoesOn)
{
    const CdImage source = test::MakeCdImage(dir, "src", {1});
    RunTool(
        {"sox", "-t", "raw", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", source.trackPcm[0], dir / "s.wav"});
    auto client = ClientOver({dir / "burn.cue"});
    // Each slot gets a title of 1023 equal letters, from a to d. Slots count from zero, so item 3
    // in the log is the fourth track, whose title is all d.
    for (int i = 0; i < 4; ++i) client->SetBurnTrack(i, "Artist", std::string(1023, 'a' + char(i)), dir / "s.wav");
    ASSERT_TRUE(client->BurnDiscAtOnce(0, 4)) << log.all();
    EXPECT_TRUE(log.contains("Starburn: SetCDTextItem 3 Title: dddd")) << log.all();
    EXPECT_TRUE(log.contains("failed: Starburn reports Error: "));
    // Four tracks and the lead-out: a CD text item that is refused must not cost a track.
    EXPECT_EQ(test::CdInfoTracks(dir / "burn.cue").size(), 5u);
    EXPECT_TRUE(log.contains("Starburn: Burning Disc using"));
}

TEST_F(StarBurnClientTest, RefusedBurnsShowTheBurnErrorAndLeaveNothing)
{
    const CdImage source = test::MakeCdImage(dir, "src", {1});
    RunTool(
        {"sox", "-t", "raw", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", source.trackPcm[0], dir / "s.wav"});
    // 5000 letters x are no MP3 data, so the conversion of this source has to fail.
    test::WriteFile(dir / "broken.mp3", std::string(5000, 'x'));
    auto client = ClientOver({dir / "burn.cue"});
    // One slot more than the 99 tracks a CD can hold.
    for (int i = 0; i < 100; ++i) client->SetBurnTrack(i, "", "", dir / "s.wav");
    EXPECT_FALSE(client->BurnDiscAtOnce(0, 100));
    EXPECT_TRUE(log.contains("at most 99 audio tracks"));
    // Replaces slot 1 alone. Slot 0 keeps its good file from the loop, so the second burn has one
    // usable and one broken source.
    client->SetBurnTrack(1, "", "", dir / "broken.mp3");
    EXPECT_FALSE(client->BurnDiscAtOnce(0, 2));
    EXPECT_TRUE(log.contains("could not be converted")) << log.all();
    // One message for each refused burn, with the same text; the causes differ just in the log.
    EXPECT_EQ(messages.shown, std::vector<std::string>(2, "An error occured when trying to burn!"));
    EXPECT_TRUE(FilesIn(tmp).empty());
    const auto left = FilesIn(dir.path());
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.rfind("burn", 0) == 0; }), 0);
}

// The drive layer and the sample converter are modules loaded at the first
// job that needs them: without one, only those jobs fail, with a log line.
TEST_F(StarBurnClientTest, MissingModulesFailOnlyTheJobsThatNeedThem)
{
    // An install folder that starts with one library, so that each later link adds exactly one
    // module.
    const std::string folder = dir / "install";
    RunTool({"mkdir", "-p", folder});
    RunTool({"ln", "-s", std::string(PLENK_LIBRARY_DIR) + "/libQelAudioLib.so", folder});
    ::setenv("PLENK_CD_IMAGES", (dir / "burn.cue").c_str(), 1);
    {
        // This client lives in its own block, so it is gone before the drive module is linked in,
        // and a new client makes the next attempt.
        StarBurnClient client(messages, {tmp, folder});
        EXPECT_FALSE(client.ListDrives());
        EXPECT_TRUE(log.contains("the optical drive module could not be loaded: " + folder + "/plenkoptical.so"))
            << log.all();
        EXPECT_EQ(messages.shown, std::vector<std::string>{"No usable CD Drives were found."});
    }

    RunTool({"ln", "-s", std::string(PLENK_LIBRARY_DIR) + "/plenkoptical.so", folder});
    const std::string wav = dir / "cd.wav", wav48 = dir / "hi.wav";
    RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine", "440", "vol", "0.5"});
    RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav48, "synth", "1", "sine", "523", "vol", "0.5"});
    StarBurnClient client(messages, {tmp, folder});
    ASSERT_TRUE(client.ListDrives());
    // Drops the drive message of the first client, so the check after the burn sees the burn's
    // message alone.
    messages.shown.clear();
    // A 48 kHz source needs the sample converter, which is still missing, so the burn is refused
    // while the drive itself works.
    client.SetBurnTrack(0, "A", "T", wav48);
    EXPECT_FALSE(client.BurnDiscAtOnce(0, 1));
    EXPECT_TRUE(log.contains("the sample converter could not be loaded: " + folder + "/plenkresample.so")) << log.all();
    EXPECT_EQ(messages.shown, std::vector<std::string>{"An error occured when trying to burn!"});
    EXPECT_TRUE(FilesIn(tmp).empty());

    // The same client goes on with a source already at 44.1 kHz. It needs no converter, so the
    // earlier failure must not block this burn.
    client.SetBurnTrack(0, "A", "T", wav);
    EXPECT_TRUE(client.BurnDiscAtOnce(0, 1)) << log.all();
    // One track and the lead-out.
    EXPECT_EQ(test::CdInfoTracks(dir / "burn.cue").size(), 2u);
}

}  // namespace
}  // namespace plenk
