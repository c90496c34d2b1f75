// The processing worker on real audio made by sox, lame and openssl, against
// the local service, with the scripted engine in place of the watermark library.
#include "download/processing/DownloadItemState.h"
#include "download/processing/DownloadProcessing.h"
#include "download/processing/UserCopyMoveRules.h"
#include "platform/fs/TempFile.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/support/FolderEvents.h"
#include "tests/support/SmallFileSystem.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;
using Outcome = ScriptedWatermarkEngine::Outcome;

namespace {

// The states a delivery's row passes through, in order. Both lists end in kItemProcessed, so the
// last state alone does not tell success from failure; the middle one does.
const std::vector<int> kCompleteStates = {kItemProcessing, kItemComplete, kItemProcessed};
const std::vector<int> kFailedStates = {kItemProcessing, kItemFailed, kItemProcessed};

// Keeps what the copy and move rules were given.
class RecordingRules final : public CopyMoveRules {
public:
    std::string ApplyAudioPreferences(const AgentSettings&, int downloadFormatId, const std::string& placedPath,
                                      const std::string& deliveryXmlPath, const std::string& fileName,
                                      HandedCopies*) override
    {
        // One call becomes one string, "format|placed path|XML path|file name", so a test can
        // compare the whole call at once. The empty return is what the video rule below gives too.
        calls.push_back(std::to_string(downloadFormatId) + "|" + placedPath + "|" + deliveryXmlPath + "|" + fileName);
        return {};
    }
    std::string ApplyVideoPreferences(const AgentSettings&, int, int, const std::string&, const std::string&,
                                      const std::string&, const DownloadItem&, HandedCopies*) override
    {
        return {};
    }
    std::vector<std::string> calls;
};

// Adds to the shared fixture the checks that audio deliveries need: where a file is placed, what
// the service was told, and what a dropped delivery leaves behind.
class AudioProcessingTest : public ProcessingTest {
protected:
    std::string Placed(const std::string& name) const { return Audio() + "/" + name; }

    // The failure reports the service received, as (mediaValueID, releaseID).
    std::vector<std::pair<std::string, std::string>> FailureReports() const
    {
        std::vector<std::pair<std::string, std::string>> reports;
        // A query value arrives as a list, since a name may occur more than once in a query; the
        // first entry of each list is taken.
        for (const auto& request : service.requestsOf("DownloadAsset_Failed"))
            reports.emplace_back(request["query"]["mediaValueID"][0].get<std::string>(),
                                 request["query"]["releaseID"][0].get<std::string>());
        return reports;
    }

    // Checks the whole end of a failed delivery, so it fits after the worker has finished. The
    // states and reports are compared as complete lists: a test that runs several deliveries has
    // to clear observer and service in between, and has to call this before a later delivery
    // places its file.
    void ExpectDropped(const DownloadItem& item)
    {
        EXPECT_EQ(observer.texts().back(), "Failed");
        EXPECT_EQ(observer.states(), kFailedStates);
        EXPECT_EQ(observer.bars().back(), 100);
        // The item itself ends as processed, not failed; the failure shows in the row's text, the
        // state list and the report.
        EXPECT_EQ(item.state, kItemProcessed);
        EXPECT_EQ(FailureReports(), (std::vector<std::pair<std::string, std::string>>{{"11", "77"}}));
        EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{}) << "nothing left in data/tmp";
        EXPECT_EQ(FilesBelow(Audio()), std::vector<std::string>{}) << "nothing placed";
    }
};

// One second over the limit sends the file through the engine. The bar moves inside that step as
// well: half of its 33 points, cut to 16, puts it at 33 + 16 = 49.
TEST_F(AudioProcessingTest, WavOverThirtySecondsIsMarkedOnceAndGetsItsCartChunk)
{
    settings.add_audio_cartChunk = 1;
    auto item = Delivery(MakeWav(work / "in.wav", 31), "track.wav", ".wav");
    Process(item);

    auto jobs = engine.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].kind, kWatermarkWav);
    EXPECT_EQ(jobs[0].payload, WatermarkFor(11));
    EXPECT_EQ(jobs[0].payload.size(), 32u);
    EXPECT_EQ(jobs[0].sampleRate, 44100);
    EXPECT_EQ(jobs[0].channels, 2);
    EXPECT_EQ(jobs[0].input, Tmp() + "/track.wav");
    // The marked copy is written beside its input under a name of its own; the check on data/tmp
    // below proves that neither of the two stays.
    EXPECT_EQ(jobs[0].output, Tmp() + "/track.wav.wm");

    std::string placed = Placed("The Artist - Song Title.wav");
    ASSERT_TRUE(fs::exists(placed));
    // sndfile-info lists the chunks it finds, so this shows that an independent reader sees the
    // cart chunk and the title in it.
    std::string info = RunCommand("sndfile-info '" + placed + "'");
    EXPECT_NE(info.find("cart"), std::string::npos) << info;
    EXPECT_NE(info.find("Song Title"), std::string::npos) << info;
    EXPECT_EQ(observer.states(), kCompleteStates);
    EXPECT_EQ(observer.texts(), (std::vector<std::string>{"Validating Download...", "Processing ...", "Complete"}));
    // Three steps of 33: decrypted, marked (the engine's 0/50/100 % in between), cart chunk, end.
    EXPECT_EQ(observer.bars(), (std::vector<int>{33, 33, 49, 66, 66, 99, 100}));
    EXPECT_EQ(observer.balloons(), std::vector<std::string>{"Download Compete:\nSong Title\nThe Artist\n"});
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: OnEndThread Thread Ended With Code - 0"));
    EXPECT_TRUE(log.contains("DEBUG CDLGDOWNLOAD: Complete"));
}

// The cart step's working names are its own: deliveries that reach it in
// the same second (several workers, one after another on each) all arrive,
// each with its own audio and its own title, and nothing stays in data/tmp.
TEST_F(AudioProcessingTest, CartStepsInTheSameSecondEachKeepTheirOwnFile)
{
    // Four workers with six rounds give 24 deliveries. They are fractions of a second long, which
    // keeps the cart steps close together in time and leaves the engine out of the picture.
    settings.add_audio_cartChunk = 1;
    constexpr int kWorkers = 4, kRounds = 6;
    std::vector<DownloadItem> items;
    std::vector<std::string> sources;
    for (int i = 0; i < kWorkers * kRounds; ++i) {
        // Two digits throughout make each title seven characters long, "Song 00" to "Song 23",
        // which the comparison of the cart title below relies on.
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        // Lengths run from 0.1 s to 0.33 s in steps of 0.01 s, so no two sources have the same
        // size and a swapped file shows up in the byte comparison.
        sources.push_back(MakeWav(work / ("in" + n + ".wav"), 0.1 + 0.01 * i));
        DownloadItem item = Delivery(sources.back(), "track" + n + ".wav", ".wav");
        item.Title = "Song " + n;
        item.file_name = item.Title + ".wav";
        item.destination_path = item.destination_folder + item.file_name;
        items.push_back(std::move(item));
    }
    // One observer for each worker, sized before the threads start, so no thread writes to
    // another's row and the vector does not move under them.
    std::vector<RecordingObserver> observers(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            DeliveryProcessor processor(settings, observers[w], engine, rules, options);
            // Worker w takes the items from w * 6 to w * 6 + 5; worker 2 in round 3 runs item 15.
            // The slices do not overlap, so the shared vector needs no lock.
            for (int r = 0; r < kRounds; ++r) processor.Run(items[w * kRounds + r], 0);
        });
    // The checks below read the items, the folders and the log, so they have to wait for the last
    // worker.
    for (std::thread& worker : workers) worker.join();

    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string placed = Placed(items[i].file_name);
        ASSERT_TRUE(fs::exists(placed)) << placed;
        const std::string bytes = ReadFile(placed);
        const auto cart = bytes.find("cart");
        ASSERT_NE(cart, std::string::npos) << placed;
        // The title stands 12 bytes after the chunk's name begins: four bytes of name, four of
        // size and four of version come first.
        EXPECT_EQ(bytes.substr(cart + 12, 7), items[i].Title) << "the cart chunk of its own delivery";
        // The audio behind the chunk is this delivery's.
        const std::string source = ReadFile(sources[i]);
        // The source has a 44-byte header and samples from there on. The placed file's last
        // source.size() - 44 bytes must equal those samples, however much the cart chunk has added
        // in front of them.
        EXPECT_EQ(bytes.substr(bytes.size() - (source.size() - 44)), source.substr(44)) << placed;
    }
    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    EXPECT_FALSE(log.contains("Cart Chunk Failed"));
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
}

// Removes a file when the row's bar reaches a value: the file of a step
// vanishes under the worker, as when something else took it.
class VanishingObserver final : public ProcessingObserver {
public:
    // atBar is compared with the exact bar value, so it has to be one that the worker really
    // reports for the chosen settings.
    VanishingObserver(std::string path, int atBar) : m_path(std::move(path)), m_atBar(atBar) {}
    void OnItemState(int, int) override {}
    void SetProgressText(int, const std::string& text) override { texts.push_back(text); }
    void SetProgressPos(int, int value) override
    {
        // The removal runs inside the call that moves the bar, so the file is gone before the
        // worker goes on to its next step. If the value is reported twice, the second removal
        // finds nothing and does no harm.
        if (value == m_atBar) fs::remove(m_path);
    }
    void StartProcessingAnimation() override {}
    void StopProcessingAnimation() override {}
    void ShowDownloadCompleteBalloon(const std::string&) override {}
    void ShowWarningBalloon(const std::string&) override {}
    std::vector<std::string> texts;

private:
    std::string m_path;
    int m_atBar;
};

// A WAV that vanishes just before its cart step: both that step and the
// placement say the file is gone, rather than a bare failure.
TEST_F(AudioProcessingTest, AStepWhoseFileVanishedSaysSo)
{
    // The cart chunk setting makes the run three steps long; without it the bar would pass other
    // values and the removal would hit a different step.
    settings.add_audio_cartChunk = 1;
    auto item = Delivery(MakeWav(work / "in.wav", 2), "track.wav", ".wav");
    // Three steps of 33: the bar stands at 66 right before the cart step.
    VanishingObserver vanishing(Tmp() + "/track.wav", 66);
    DeliveryProcessor(settings, vanishing, engine, rules, options).Run(item, 0);

    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: Cart Chunk Failed: " + Tmp() + "/track.wav is gone"));
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: Failed To Move The Complete Download!: " + Tmp() + "/track.wav is gone"));
    EXPECT_EQ(vanishing.texts.back(), "Failed");
    // Two steps fail here, yet the service hears of the delivery once.
    EXPECT_EQ(service.requestsOf("DownloadAsset_Failed").size(), 1u);
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
}

// The cart step moves the delivery to a working name of its own and drops the
// old bytes in the background; neither move lands on a name made for it just
// before (a rename over a file makes the file system write the moved file's
// data first).
TEST_F(AudioProcessingTest, TheCartStepMovesTheDeliveryWithoutReplacingAFile)
{
    settings.add_audio_cartChunk = 1;
    auto item = Delivery(MakeWav(work / "in.wav", 2), "track.wav", ".wav");
    // The watch has to begin before the worker runs, or the renames of the cart step would be
    // missed.
    FolderEvents events(Tmp());
    Process(item);
    ASSERT_TRUE(fs::exists(Placed("The Artist - Song Title.wav")));

    std::vector<std::string> moved;
    // A rename is left out when its old name begins with a dot and the new name: ".track.wav" plus
    // some ending, renamed to "track.wav", is a finished copy taking its place. The remaining
    // renames are the moves this test is about.
    for (const FolderEvents::Rename& rename : events.Renames()) {
        // A writer's copy of its target, written and flushed, takes the target's name as it should.
        if (rename.from.rfind("." + rename.to, 0) == 0) continue;
        moved.push_back(rename.from);
        EXPECT_FALSE(rename.ontoMadeName) << rename.from << " -> " << rename.to;
        // A move may end on a name that the leftover check recognises, or back on the delivery's
        // own name. With another name, a file left behind could not be told from a delivery.
        EXPECT_TRUE(platform::IsTempLeftoverName(rename.to) || rename.to == "track.wav") << rename.to;
    }
    // Without this the test would pass when no move was seen at all, since the checks in the loop
    // would not run.
    EXPECT_FALSE(moved.empty());
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
}

// The library import adds a fourth step, so a step is worth 25 points instead of 33. Halfway
// through the engine's job the bar is at 25 + 12 = 37, the half point being cut.
TEST_F(AudioProcessingTest, FourStepsMoveTheBarByQuarters)
{
    settings.add_audio_cartChunk = 1;
    settings.move_Audio_to_iTunes = 1;
    auto item = Delivery(MakeWav(work / "in.wav", 31), "track.wav", ".wav");
    Process(item);
    // 25 decrypted, 25-37-50 during the engine's job, 50 marked, 75 cart chunk, 100 imported, 100 done.
    EXPECT_EQ(observer.bars(), (std::vector<int>{25, 25, 37, 50, 50, 75, 100, 100}));
    EXPECT_EQ(observer.states(), kCompleteStates);
}

// Exactly 30 s is still within the limit. The engine gets no job and the service is not even asked
// for a watermark, and the equal digest shows that the bytes were left alone.
TEST_F(AudioProcessingTest, WavOfThirtySecondsIsPlacedUnmarked)
{
    auto item = Delivery(MakeWav(work / "in.wav", 30), "short.wav", ".wav");
    std::string digest = Md5sum(work / "in.wav");
    Process(item);
    EXPECT_TRUE(engine.jobs().empty());
    EXPECT_TRUE(service.requestsOf("CreateMediaValueWatermark").empty());
    EXPECT_EQ(Md5sum(Placed("The Artist - Song Title.wav")), digest) << "placed as delivered";
    EXPECT_EQ(observer.states(), kCompleteStates);
}

TEST_F(AudioProcessingTest, Mp3IsMarkedAsMp3AndTaggedWithTheRealCover)
{
    settings.mp3_id3_sync = 1;
    settings.mp3_id3_image_sync = 1;
    // The item names the 200 picture while the service holds the 100 one, so a picture in the tags
    // proves that the worker asked for the 100 name.
    MakeJpeg(served / "cover_100jpg.jpg");
    auto item = Delivery(MakeMp3(work / "in.mp3", 40), "track.mp3", ".mp3");
    item.PrimaryGfx = "http://images.test/release/cover_200jpg.jpg";
    Process(item);

    ASSERT_EQ(engine.jobs().size(), 1u);
    EXPECT_EQ(engine.jobs()[0].kind, kWatermarkMp3);
    std::string placed = Placed("The Artist - Song Title.mp3");
    ASSERT_TRUE(fs::exists(placed));
    std::string tags = RunCommand("mutagen-inspect '" + placed + "'");
    for (const char* frame : {"TIT2=Song Title", "TPE1=The Artist", "TOPE=The Artist", "TALB=The Album", "TRCK=07",
                              "TCOM=A Composer", "TCOP=Owner Ltd", "TSRC=GBXXX2400001"})
        EXPECT_NE(tags.find(frame), std::string::npos) << frame << "\n" << tags;
    EXPECT_NE(tags.find("APIC="), std::string::npos) << tags;
    EXPECT_NE(tags.find("image/jpeg"), std::string::npos) << tags;
    EXPECT_TRUE(fs::exists(Audio() + "/Artwork/cover_100jpg.jpg"));
    EXPECT_EQ(observer.states(), kCompleteStates);
}

// The plain file runs 31 s so that the mark step takes part after decryption. The type ".wav" is
// given apart from the name, which ends in .plenk.
TEST_F(AudioProcessingTest, EncryptedWavIsDecryptedMarkedAndPlaced)
{
    MakeWav(work / "plain.wav", 31);
    Encrypt(work / "plain.wav", work / "track.wav.plenk", kPassPhrase);
    auto item = Delivery(work / "track.wav.plenk", "track.wav.plenk", ".wav");
    Process(item);

    ASSERT_EQ(engine.jobs().size(), 1u);
    EXPECT_EQ(engine.jobs()[0].kind, kWatermarkWav);
    std::string placed = Placed("The Artist - Song Title.wav");
    EXPECT_EQ(Md5sum(placed), Md5sum(work / "plain.wav")) << "the double copies: the plain audio arrives";
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{}) << "the encrypted file is gone";
    EXPECT_EQ(observer.states(), kCompleteStates);
}

// CRCCheck holds an MD5 digest in spite of its name. The check comes before marking, so a file
// that fails it costs no engine job.
TEST_F(AudioProcessingTest, DigestMismatchDropsTheFileAndReportsIt)
{
    auto item = Delivery(MakeWav(work / "in.wav", 31), "track.wav", ".wav");
    item.CRCCheck = "00000000000000000000000000000000";
    Process(item);
    // This has to stand before the second delivery, because it expects an empty audio folder and a
    // single report.
    ExpectDropped(item);
    EXPECT_TRUE(engine.jobs().empty());
    EXPECT_TRUE(
        log.contains("ERROR CDLGDOWNLOAD: MD5 Check Failed Given: 00000000000000000000000000000000 "
                     "Calculated: " +
                     Md5sum(work / "in.wav")));

    // The next delivery goes through as usual.
    auto next = Delivery(work / "in.wav", "next.wav", ".wav");
    Process(next, 1);
    EXPECT_TRUE(fs::exists(Placed("The Artist - Song Title.wav")));
}

TEST_F(AudioProcessingTest, ThreeEngineErrorsGiveOneLogLineAndOneFailureReport)
{
    // The script holds one error but the engine is asked three times, so that outcome answers the
    // later attempts too.
    engine.Script({Outcome::Error});
    auto item = Delivery(MakeWav(work / "in.wav", 31), "track.wav", ".wav");
    Process(item);
    EXPECT_EQ(engine.jobs().size(), 3u);
    int maxLines = 0;
    for (const auto& line : log.lines())
        maxLines += line.find("CDLGDOWNLOAD: Watermark Failed through MAX_WATERMARK_FAIL_COUNT!") != std::string::npos;
    EXPECT_EQ(maxLines, 1);
    ExpectDropped(item);
}

// The third attempt is the last one allowed, so two errors followed by a success is the closest a
// delivery can come to being dropped and still arrive.
TEST_F(AudioProcessingTest, TwoEngineErrorsThenSuccessPlacesTheFile)
{
    engine.Script({Outcome::Error, Outcome::Error, Outcome::Finish});
    auto item = Delivery(MakeWav(work / "in.wav", 31), "track.wav", ".wav");
    Process(item);
    EXPECT_EQ(engine.jobs().size(), 3u);
    EXPECT_TRUE(fs::exists(Placed("The Artist - Song Title.wav")));
    EXPECT_EQ(observer.states(), kCompleteStates);
    EXPECT_FALSE(log.contains("MAX_WATERMARK_FAIL_COUNT"));
}

// The content is a sound 31 s WAV; the extension alone decides the type, and an unknown one drops
// the file before the engine sees it.
TEST_F(AudioProcessingTest, UnknownAudioTypeIsDroppedAndReported)
{
    auto item = Delivery(MakeWav(work / "in.wav", 31), "track.aiff", ".aiff");
    Process(item);
    EXPECT_TRUE(log.contains("FATAL CDLGDOWNLOAD: Watermark Passed An Unknown FileType 10"));
    EXPECT_TRUE(engine.jobs().empty());
    ExpectDropped(item);
}

// At 5 s a ".wav" would be placed unmarked. The length limit is not applied to ".WAV", so this
// file goes to the engine, still as a WAV job.
TEST_F(AudioProcessingTest, UpperCaseWavIsMarkedWhateverItsLength)
{
    auto item = Delivery(MakeWav(work / "in.wav", 5), "track.WAV", ".WAV");
    Process(item);
    ASSERT_EQ(engine.jobs().size(), 1u);
    EXPECT_EQ(engine.jobs()[0].kind, kWatermarkWav);
}

// Bad input: each is dropped with "Failed", reported, and leaves nothing behind.
TEST_F(AudioProcessingTest, BadInputIsDroppedAndReported)
{
    struct Case {
        const char* name;
        // The item is built by a function, not stored ready-made, so that its files and service
        // entries are set up after the reset at the top of the loop.
        std::function<DownloadItem()> make;
        const char* logText;
    };
    MakeWav(work / "long.wav", 40);
    const Case cases[] = {
        {"WAV without a data chunk",
         [&] {
             // 36 bytes are the 12 of the RIFF header and the 24 of the format chunk. The cut
             // falls right before the data chunk, so the format is readable but there is no audio.
             RunCommand("head -c 36 '" + (work / "long.wav") + "' > '" + (work / "cut.wav") + "'");
             return Delivery(work / "cut.wav", "cut.wav", ".wav");
         },
         "is no complete .wav file"},
        {"MP3 without frames",
         [&] {
             WriteFile(work / "empty.mp3", std::string("ID3\x03\0\0\0\0\0\x0a", 10) + std::string(10, '\0'));
             return Delivery(work / "empty.mp3", "empty.mp3", ".mp3");
         },
         "is no complete .mp3 file"},
        {"wrong pass phrase",
         [&] {
             // With a wrong key the last block can by chance still end in valid padding, and the
             // error would then come from a later check. The helper is used so that the padding
             // check is what fails.
             EncryptWhereAWrongPhraseFailsPadding(work / "long.wav", work / "wrong.wav.plenk", "another phrase",
                                                  kPassPhrase);
             return Delivery(work / "wrong.wav.plenk", "wrong.wav.plenk", ".wav");
         },
         "XCeed: Error checking the padding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ExpectDropped compares complete lists, so reports and states from the case before would
        // make this one fail.
        service.reset();
        observer.clear();
        auto item = c.make();
        Process(item);
        EXPECT_TRUE(log.contains(c.logText));
        EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Failed @"));
        ExpectDropped(item);
        // The log is emptied last, after the checks have read it, so a line from this case cannot
        // satisfy the next one.
        log.clear();
    }
    // The engine is not cleared between the cases, so this one check covers the three of them.
    EXPECT_TRUE(engine.jobs().empty());
}

TEST_F(AudioProcessingTest, CoverThatIsNoImageIsLeftOffAndTheMp3Delivered)
{
    settings.mp3_id3_sync = 1;
    settings.mp3_id3_image_sync = 1;
    // The request for the cover succeeds but brings a web page under a picture's name, so it is
    // the content that gives it away, not the reply.
    WriteFile(served / "cover_100jpg.jpg", "<html>not found</html>");
    auto item = Delivery(MakeMp3(work / "in.mp3", 10), "track.mp3", ".mp3");
    item.PrimaryGfx = "cover_200jpg.jpg";
    Process(item);

    std::string placed = Placed("The Artist - Song Title.mp3");
    ASSERT_TRUE(fs::exists(placed));
    std::string tags = RunCommand("mutagen-inspect '" + placed + "'");
    EXPECT_NE(tags.find("TIT2=Song Title"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("APIC"), std::string::npos) << tags;
    // The picture's failure is logged as an ID3 error, although the text frames are written and
    // the delivery still ends as complete.
    EXPECT_TRUE(log.contains("FATAL CDLGDOWNLOAD: ID3 Tag of MP3 " + item.destination_path + " threw an error"));
    EXPECT_FALSE(fs::exists(Audio() + "/Artwork/cover_100jpg.jpg")) << "no later delivery takes it for a cover";
    EXPECT_EQ(observer.states(), kCompleteStates);
}

TEST_F(AudioProcessingTest, FailedMoveIsReportedWhileTheFileIsStillInTheTemporaryFolder)
{
    // The folder is not created, so the move has nowhere to go. The item's own folder and path are
    // set again below because they are what names the target.
    settings.audio_download_folder = home / "missing";
    auto item = Delivery(MakeWav(work / "in.wav", 10), "track.wav", ".wav");
    item.destination_folder = settings.audio_download_folder + "/";
    item.destination_path = item.destination_folder + item.file_name;
    // The file check below needs the worker to be still waiting for this reply; if the answer came
    // at once, the temporary file could be gone before the test looked.
    service.setReply("DownloadAsset_Failed", "<Success>true</Success>", 200, true, 0, 3.0);

    // This runs the item on a worker in the background, unlike Process, so the test can look at
    // the folder midway. The item has to outlive the run, since its state is read after Wait.
    DownloadProcessing processing(observer, engine, rules, options);
    ASSERT_TRUE(processing.Start(item, 0, settings));
    EXPECT_FALSE(processing.Start(item, 0, settings)) << "one item at a time";
    bool reportSeen = false;
    // Asks up to 200 times with 50 ms between, about 10 s at most, and goes on as soon as the
    // report has arrived.
    for (int i = 0; i < 200 && !reportSeen; ++i) {
        reportSeen = !service.requestsOf("DownloadAsset_Failed").empty();
        if (!reportSeen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(reportSeen);
    EXPECT_TRUE(fs::exists(Tmp() + "/track.wav")) << "kept until the report has been made";
    // The worker removes the temporary file after the report, so ExpectDropped can find an empty
    // folder only once Wait has returned.
    processing.Wait();
    EXPECT_FALSE(processing.Running());
    EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Failed To Move The Complete Download!"));
    ExpectDropped(item);
}

TEST_F(AudioProcessingTest, NameClashGivesOneNewNameToTagsXmlAndLibrary)
{
    settings.mp3_id3_sync = 1;
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    settings.move_Audio_to_iTunes = 1;
    settings.iTunes_Audio_Directory = "Deliveries";
    // This file takes the name first, so the delivery has to move to "(1)", and the older content
    // must survive.
    WriteFile(Placed("The Artist - Song Title.mp3"), "older file");
    auto item = Delivery(MakeMp3(work / "in.mp3", 10), "track.mp3", ".mp3");
    RecordingRules recordingRules;
    // The processor is built here instead of through Process, so that it gets the recording rules
    // in place of the fixture's.
    DeliveryProcessor(settings, observer, engine, recordingRules, options).Run(item, 0);

    std::string placed = Placed("The Artist - Song Title(1).mp3");
    EXPECT_EQ(ReadFile(Placed("The Artist - Song Title.mp3")), "older file");
    ASSERT_TRUE(fs::exists(placed));
    EXPECT_NE(RunCommand("mutagen-inspect '" + placed + "'").find("TIT2=Song Title"), std::string::npos);
    std::string xml = ReadFile(Placed("The Artist - Song Title(1).xml"));
    EXPECT_NE(xml.find("<FileLocation>" + placed + "</FileLocation>"), std::string::npos) << xml;
    std::string playlist = ReadFile(home / "library/Deliveries.m3u8");
    // The line breaks on both sides make this a match of a whole playlist line, so a path that
    // merely contains this one does not count.
    EXPECT_NE(playlist.find("\n" + placed + "\n"), std::string::npos) << playlist;
    // The rule receives the new "(1)" paths for the audio and the XML, but the file name without
    // "(1)": the last field keeps the name the delivery came with.
    EXPECT_EQ(recordingRules.calls,
              std::vector<std::string>{"1|" + placed + "|" + Placed("The Artist - Song Title(1).xml") +
                                       "|The Artist - Song Title.mp3"});
    EXPECT_EQ(observer.states(), kCompleteStates);
    // Two steps plus the import: 33, 66, 99 for the import, then 100.
    EXPECT_EQ(observer.bars(), (std::vector<int>{33, 66, 99, 100}));
    EXPECT_EQ(observer.texts().back(), "Complete");
}

// Once the download is removed, the delivery XML and the copy rule work on
// the library's copy, the file that is left.
TEST_F(AudioProcessingTest, RemovalAfterImportOnlyWhenTheLibraryKeptItsOwnCopy)
{
    settings.move_Audio_to_iTunes = 1;
    settings.iTunes_remove_Audio_download = 1;
    settings.iTunes_Audio_Directory = "Deliveries";
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    UseOneWavCopyRule(settings, work / "rule");
    // 10 s is under the limit, so the file stays unmarked and the copies can be compared with the
    // source by digest.
    auto item = Delivery(MakeWav(work / "in.wav", 10), "track.wav", ".wav");
    Process(item);

    std::string copy = home / "library/Deliveries/The Artist - Song Title.wav";
    EXPECT_FALSE(fs::exists(Placed("The Artist - Song Title.wav")));
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(Md5sum(copy), Md5sum(work / "in.wav"));
    EXPECT_NE(ReadFile(home / "library/Deliveries.m3u8").find("\n" + copy + "\n"), std::string::npos);
    const std::string xml = ReadFile(home / "library/Deliveries/The Artist - Song Title.xml");
    EXPECT_NE(xml.find("<FileLocation>" + copy + "</FileLocation>"), std::string::npos) << xml;
    // The rule's copy can match only if it was taken from the library's file or before the
    // download was removed; the log check that follows rules out a failed attempt.
    EXPECT_EQ(Md5sum(work / "rule/The Artist - Song Title.wav"), Md5sum(work / "in.wav"));
    EXPECT_FALSE(log.contains("Unable to copy"));
    EXPECT_EQ(observer.texts().back(), "Complete");
    EXPECT_EQ(observer.states(), kCompleteStates);
}

TEST_F(AudioProcessingTest, FailedImportStillFetchesTheXmlAndCompletes)
{
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    settings.move_Audio_to_iTunes = 1;
    WriteFile(home / "blocker", "a file where the library folder should be");
    // A regular file stands where the library folder should be, so no folder can be made below it
    // and the import fails even when the test runs as root.
    options.mediaLibraryFolder = home / "blocker";
    auto item = Delivery(MakeWav(work / "in.wav", 10), "track.wav", ".wav");
    Process(item);

    EXPECT_TRUE(fs::exists(Placed("The Artist - Song Title.wav")));
    EXPECT_TRUE(fs::exists(Placed("The Artist - Song Title.xml")));
    auto texts = observer.texts();
    // The failure text shows for a while and is then replaced by "Complete", so it is searched for
    // in the whole list instead of at the end.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Import to iTunes Failed"), texts.end());
    EXPECT_EQ(texts.back(), "Complete");
    EXPECT_EQ(observer.states().back(), kItemProcessed);
    EXPECT_EQ(observer.balloons().size(), 1u);
}

}  // namespace

// A full disk during decryption or placement: the log line names the cause
// and the folder beside the system's own text; nothing partial stays.
TEST_F(AudioProcessingTest, AFullDiskNamesItsCauseAndFolderInTheLog)
{
    {
        // 30 s of 16-bit stereo is 30 * 176400 = 5292000 bytes, far over the 1 MB mounted here.
        // The inner block ends this mount before the second half begins, so the checks on the
        // folder belong inside it.
        SmallFileSystem audio(Audio(), "1m");
        if (!audio.mounted) GTEST_SKIP() << "a small tmpfs cannot be mounted here";
        auto item = Delivery(MakeWav(work / "in.wav", 30), "short.wav", ".wav");
        Process(item);
        EXPECT_TRUE(log.contains("CDLGDOWNLOAD: Failed To Move The Complete Download! (no space left on the device "
                                 "holding " + Audio() + ": No space left on device)"));
        // The row's text carries the cause, so ExpectDropped, which wants a bare "Failed", does
        // not fit here.
        EXPECT_EQ(observer.texts().back(),
                  "Failed (no space left on the device holding " + Audio() + ": No space left on device)")
            << "the cause is on the row too";
        EXPECT_EQ(FilesBelow(Audio()), std::vector<std::string>{}) << "no partial copy";
    }
    {
        // The encrypted delivery fits, its plain copy beside it does not.
        MakeWav(work / "plain.wav", 31);
        Encrypt(work / "plain.wav", work / "track.wav.plenk", kPassPhrase);
        // A 31 s file takes 5468400 bytes. 8 MB holds the encrypted one but not the plain one as
        // well, which together need nearly 11 MB. The mount comes before Delivery so that the
        // delivered file lies on it.
        SmallFileSystem tmp(Tmp(), "8m");
        // The first mount worked, so a failure here is an error and no reason to skip.
        ASSERT_TRUE(tmp.mounted);
        auto item = Delivery(work / "track.wav.plenk", "track.wav.plenk", ".wav");
        Process(item);
        // The code is hexadecimal: 0x1c is 28, the system's number for no space left on the
        // device.
        EXPECT_TRUE(log.contains("XCeed: Error writing the destination: 0000001c"));
        EXPECT_TRUE(log.contains("(no space left on the device holding " + Tmp() + ": No space left on device)"));
        EXPECT_EQ(FilesBelow(Audio()), std::vector<std::string>{}) << "nothing placed";
    }
}
