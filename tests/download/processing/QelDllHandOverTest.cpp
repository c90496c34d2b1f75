// The hand-over with the real watermark library: the service's text is
// embedded into a WAV download and read back through the library.
#include "download/processing/ProcessingSteps.h"
#include "download/processing/QelDllEmbedder.h"
#include "download/processing/WatermarkHandOver.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/support/MisleadingAudio.h"
#include "tests/support/SmallFileSystem.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// Detects through the C interface; the payload text or "".
std::string DetectWith(const std::string& path, int kind = QEL_KIND_WAV)
{
    struct Wait {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    } wait;
    fnQel_SetWindowsHandle(fnQel_RegisterMessageSink(
        [](void* context, uint32_t message, uint32_t, int32_t) {
            auto* w = static_cast<Wait*>(context);
            if (message == WM_WATERMARK_PROGRESS) return;
            std::lock_guard<std::mutex> lock(w->mutex);
            w->done = true;
            w->ended.notify_all();
        },
        &wait));
    char text[QEL_TEXT_LIMIT] = "";
    fnQel_SetEncodedInformation(text, 32);
    fnQel_InitFileCodec(0);
    fnQel_RunFileDecode(path.c_str(), kind, 44100, 2);
    {
        std::unique_lock<std::mutex> lock(wait.mutex);
        wait.ended.wait(lock, [&] { return wait.done; });
    }
    fnQel_GetEncodedInformation(text);
    fnQel_UnInit();
    return text;
}

// 31 s of stereo 16-bit pink noise, which the mark holds.
bool MakeNoise(const std::string& path)
{
    return std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + path + "' synth 31 pinknoise vol 0.3").c_str()) == 0;
}

class QelDllHandOverTest : public ProcessingTest {
protected:
    bool Embed(const std::string& input, WatermarkFileKind kind = kWatermarkWav)
    {
        request.input = input;
        request.kind = kind;
        request.output = input + ".wm";
        request.agentToken = kAgentToken;
        request.contactInfoXml = settings.contact_info_xml;
        request.mediaValueId = 11;
        QelDllEmbedder library;
        WatermarkHandOver handOver(library, WatermarkWaits{});
        return handOver.Embed(request, [this](int percent) { percents.push_back(percent); });
    }

    WatermarkRequest request;
    std::vector<int> percents;
};

}  // namespace

TEST_F(QelDllHandOverTest, TheServicesTextIsEmbeddedAndReadsBack)
{
    const std::string in = Tmp() + "/noise.wav";
    ASSERT_EQ(std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + in + "' synth 30 pinknoise vol 0.3").c_str()), 0);
    ASSERT_TRUE(Embed(in));
    ASSERT_TRUE(fs::exists(request.output));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(DetectWith(request.output), WatermarkFor(11));
}

TEST_F(QelDllHandOverTest, AToneTheMarkCannotHoldFailsWithoutOutput)
{
    // A 440 Hz sine has next to nothing in the marked band: the library's
    // read-back refuses the copy, every attempt.
    const std::string in = MakeWav(Tmp() + "/sine.wav", 30);
    EXPECT_FALSE(Embed(in));
    EXPECT_FALSE(fs::exists(request.output));
    EXPECT_FALSE(fs::exists(request.output + ".part"));
    EXPECT_TRUE(log.contains("Watermark Failed through MAX_WATERMARK_FAIL_COUNT!: the marked copy does not read back"));
}

TEST_F(QelDllHandOverTest, AFailedMarkNamesTheLibrarysCauseInTheLog)
{
    const std::string rf64 = Tmp() + "/rf64.wav";
    const std::string a = Tmp() + "/a.mp3";
    const std::string b = Tmp() + "/b.mp3";
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i anoisesrc=d=31:a=0.3 -ac 2 -ar 44100 -rf64 always '" + rf64 +
                           "' && sox -R -n -r 48000 -c 2 -b 16 -t wav - synth 31 pinknoise vol 0.3 | lame --quiet -b "
                           "128 - '" + a + "' && sox -R -n -r 44100 -c 1 -b 16 -t wav - synth 31 pinknoise vol 0.3 | "
                           "lame --quiet -b 128 - '" + b + "'")
                              .c_str()),
              0);
    const std::string joined = Tmp() + "/joined.mp3";
    WriteFile(joined, ReadFile(a) + ReadFile(b));
    const struct {
        std::string input;
        WatermarkFileKind kind;
        const char* cause;
    } cases[] = {
        {rf64, kWatermarkWav, "the input is an RF64 WAV file (64-bit sizes), which is not supported (status 0x80041006)"},
        {joined, kWatermarkMp3, "sample rate or channel count changes part-way"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_FALSE(Embed(c.input, c.kind));
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("ERROR CDLGDOWNLOAD: Watermark Failed through MAX_WATERMARK_FAIL_COUNT!: ") !=
                       std::string::npos &&
                   line.find(c.cause) != std::string::npos;
        })) << c.cause;
    }
}

// On the processing's own road: whether a delivery needs its mark goes by
// how long its audio plays, not by what a header counts. Each of these is
// over 30 s while its header (or libmediainfo's reading of it) says less
// or says nothing; each is delivered marked.
TEST_F(QelDllHandOverTest, WavAndMp3OverThirtySecondsAreDeliveredMarkedWhateverTheirHeadersSay)
{
    const struct {
        const char* what;
        std::string source;
        const char* extension;
        int kind;
    } cases[] = {
        {"Xing count of half the frames", MakeHalfCountMp3(work / "half.mp3", 40), ".mp3", QEL_KIND_MP3},
        {"two VBR files joined end to end", MakeJoinedVbrMp3(work / "joined.mp3", 20), ".mp3", QEL_KIND_MP3},
        {"WAV of a streaming writer", MakeStreamedWav(work / "streamed.wav", 40), ".wav", QEL_KIND_WAV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        observer.clear();
        DownloadItem item = Delivery(c.source, std::string("track") + c.extension, c.extension);
        QelDllEmbedder library;
        DeliveryProcessor(settings, observer, library, rules, options).Run(item, 0);
        const std::string placed = Audio() + "/The Artist - Song Title" + c.extension;
        ASSERT_TRUE(fs::exists(placed)) << testing::PrintToString(log.lines());
        EXPECT_EQ(observer.texts().back(), "Complete");
        EXPECT_EQ(DetectWith(placed, c.kind), WatermarkFor(11));
        fs::remove(placed);
    }
}

// A WAV that ends 5 s (and one byte) before the data size its header gives
// passed its digest: its data size is no reason to refuse it. Its 35 s are
// read to the last whole sample frame, and it is delivered marked.
TEST_F(QelDllHandOverTest, AWavCutShortOfItsDataSizeIsDeliveredMarkedToItsLastWholeFrame)
{
    const std::string cut = work / "cut.wav";
    ASSERT_EQ(std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + cut + "' synth 40 pinknoise vol 0.3 && truncate -s " +
                           std::to_string(44 + 176400 * 35 + 3) + " '" + cut + "'")
                              .c_str()),
              0);
    DownloadItem item = Delivery(cut, "track.wav", ".wav");
    QelDllEmbedder library;
    DeliveryProcessor(settings, observer, library, rules, options).Run(item, 0);
    const std::string placed = Audio() + "/The Artist - Song Title.wav";
    ASSERT_TRUE(fs::exists(placed)) << testing::PrintToString(log.lines());
    EXPECT_EQ(observer.texts().back(), "Complete");
    EXPECT_EQ(fs::file_size(placed), 44u + 176400 * 35);
    EXPECT_EQ(DetectWith(placed), WatermarkFor(11));
}

// A marked copy that does not fit on the file system of its folder: the log
// names the copy's path and the reason, not the library's status alone; the
// delivery ends Failed with nothing placed and no part of the copy left.
TEST_F(QelDllHandOverTest, AMarkThatDoesNotFitNamesItsPathAndTheFullDisk)
{
    // 31 s of stereo 16-bit audio: 5.5 MB, which fits once in 8 MB, not twice.
    const std::string source = work / "noise.wav";
    ASSERT_TRUE(MakeNoise(source));
    // The line of the failed mark names an output in `folder` and the full disk.
    const auto failedLine = [this](const std::string& folder) {
        for (const std::string& line : log.lines()) {
            if (!line.starts_with("ERROR CDLGDOWNLOAD: Watermark Failed through MAX_WATERMARK_FAIL_COUNT!")) continue;
            const auto output = line.find("cannot write the output " + folder + "/");
            return output != std::string::npos &&
                   line.find(".wm: no space left on the device, the file system of " + folder, output) !=
                       std::string::npos;
        }
        return false;
    };
    {
        SCOPED_TRACE("the hand-over alone");
        const std::string small = work / "small";
        fs::create_directories(small);
        SmallFileSystem full(small, "8m");
        if (!full.mounted) GTEST_SKIP() << "a small tmpfs cannot be mounted here";
        fs::copy_file(source, small + "/in.wav");
        EXPECT_FALSE(Embed(small + "/in.wav"));
        EXPECT_TRUE(failedLine(small)) << log.all();
        EXPECT_EQ(FilesBelow(small), std::vector<std::string>{"in.wav"}) << "no part of the copy";
    }
    {
        SCOPED_TRACE("the delivery");
        log.clear();
        SmallFileSystem tmp(Tmp(), "8m");
        ASSERT_TRUE(tmp.mounted);
        DownloadItem item = Delivery(source, "track.wav", ".wav");
        QelDllEmbedder library;
        DeliveryProcessor(settings, observer, library, rules, options).Run(item, 0);
        EXPECT_TRUE(failedLine(Tmp())) << log.all();
        EXPECT_EQ(observer.texts().back(), "Failed");
        EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{}) << "no part of the copy, nor the download";
        EXPECT_EQ(FilesBelow(Audio()), std::vector<std::string>{}) << "nothing placed";
    }
}

// The mark onto a read-only data/tmp: the delivery fails, and each of its
// files that cannot be removed from there is named in the log once, with the
// reason. An encrypted delivery whose plain copy came with it leaves both.
TEST_F(QelDllHandOverTest, WhatAFailedMarkCannotRemoveFromTheTemporaryFolderIsSaid)
{
    const std::string source = work / "noise.wav";
    ASSERT_TRUE(MakeNoise(source));
    const std::string encrypted = work / "track.wav.plenk";
    Encrypt(source, encrypted, kPassPhrase);
    for (const bool isEncrypted : {false, true}) {
        SCOPED_TRACE(isEncrypted ? "encrypted, its plain copy beside it" : "plain");
        log.clear();
        SmallFileSystem tmp(Tmp(), "32m");
        if (!tmp.mounted) GTEST_SKIP() << "a small tmpfs cannot be mounted here";
        DownloadItem item =
            isEncrypted ? Delivery(encrypted, "track.wav.plenk", ".wav") : Delivery(source, "track.wav", ".wav");
        std::vector<std::string> stays = {item.temporary_path};
        if (isEncrypted) {
            stays.push_back(DecryptedAlongPath(item));
            fs::copy_file(source, stays.back());
        }
        ASSERT_TRUE(tmp.MakeReadOnly());
        QelDllEmbedder library;
        DeliveryProcessor(settings, observer, library, rules, options).Run(item, 0);
        EXPECT_EQ(observer.texts().back(), "Failed");
        const std::vector<std::string> lines = log.lines();
        for (const std::string& path : stays) {
            const std::string said = "ERROR CDLGDOWNLOAD: Unable to remove " + path +
                                     ": Read-only file system; it stays in the temporary folder @";
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&said](const std::string& line) { return line.starts_with(said); }),
                      1)
                << path << "\n"
                << log.all();
        }
        EXPECT_EQ(FilesBelow(Audio()), std::vector<std::string>{}) << "nothing placed";
    }
}
