/*
 * Runs CheckCourse over small clips that ffmpeg makes in a temporary directory, and checks where a
 * measurement starts, how often it is called and how the course ends. FrameTimes and ChunkSizes
 * stand in for real checks: runVideo or runAudio feeds them, and what they noted is compared with
 * the known length of the clip. The course's other effects are seen through the log file and a
 * RecordingListener. The last tests go through QATester::checkAudioLevels instead, with slate and
 * limit from a config file, and must release the levels they get.
 */
#include "qaprobe/CheckCourse.h"
#include "qaprobe/KFWrap.h"
#include "qaprobe/Logger.h"
#include "qaprobe/QATester.h"
#include "qaprobe/Settings.h"
#include "tests/qaprobe/MediaFixtures.h"
#include "tests/qaprobe/RecordingListener.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace plenk::test {
namespace {

using qaprobe::CheckContext;
using qaprobe::CheckCourse;
using qaprobe::CheckId;
using qaprobe::CourseEnd;
using qaprobe::VideoMeasurement;

// A video check that only notes the times of the frames it is given.
class FrameTimes final : public VideoMeasurement {
public:
    // Returns true for every frame, so the size of times is the number of frames the course handed
    // over.
    bool measure(const KFVideoFrameYUV& frame, int) override
    {
        times.push_back(frame.pts);
        return true;
    }
    std::vector<double> times;
};

// Makes a clip of exactly 25 frames a second with a key frame at least once a second, so the tests
// can count in frames: 10 seconds are 250. The length is part of the file name, so clips of
// different lengths can share a directory.
std::string Video(const TempDir& dir, int seconds)
{
    return Ffmpeg(dir, "clip" + std::to_string(seconds) + ".mp4",
                  "-f lavfi -i testsrc2=size=64x48:rate=25:duration=" + std::to_string(seconds) +
                      " -pix_fmt yuv420p -c:v libx264 -g 25");
}

// Cuts the first 11 characters off each log line, so the tests compare only the text after that
// prefix. A line shorter than 11 characters makes substr throw std::out_of_range, which fails the
// test.
std::vector<std::string> Messages(const std::string& log)
{
    std::vector<std::string> messages;
    for (const std::string& line : Lines(log)) messages.push_back(line.substr(11));
    return messages;
}

TEST(CheckCourse, SkipsTheSlateAndLimitsToWhatFollows)
{
    TempDir dir;
    const std::string log = dir / "qatester.log";
    Logger logger(log.c_str());
    RecordingListener listener;
    // The 5 is the slate in seconds: at 25 frames a second the course has 125 frames to skip.
    CheckContext context{Video(dir, 10), &listener, nullptr, &logger, 5, false};

    FrameTimes frames;
    {
        // The inner block ends this course before the log is compared below.
        CheckCourse course(context, CheckId::Chroma);
        ASSERT_EQ(course.runVideo(200, frames), CourseEnd::Measured);
        course.complete();
    }
    // 250 frames, 125 of slate: N = 125 - 25.
    ASSERT_EQ(frames.times.size(), 100u);
    // The 125 skipped frames last 125 / 25 = 5 s, so the first measured frame must carry the time
    // 5.0.
    EXPECT_NEAR(frames.times.front(), 5.0, 1e-6);
    EXPECT_EQ(Messages(log), (std::vector<std::string>{"QAChroma: Beginning Test.", "QAChroma: Buffering...",
                                                       "QAChroma: Detected YUV420P pixel format.",
                                                       "QAChroma: Dumping slate...", "QAChroma: Starting Checks.",
                                                       "QAChroma: Stopping Test...", "QAChroma: Test Complete."}));

    // The other side of the limit: 200 requested frames were cut to 100, while a request for
    // exactly 100 is met in full. This course writes to the same log, so it has to start after the
    // messages were compared.
    FrameTimes hundred;
    CheckCourse course(context, CheckId::Chroma);
    course.runVideo(100, hundred);
    EXPECT_EQ(hundred.times.size(), 100u);
}

// The clip's 100 frames less one second's leave 75, so the 50 requested are not cut. Each
// measurement is then worth 100 / 50 = 2 percent, and the listener gets 2, 4 and so on up to 98:
// 49 values for 50 measurements, with no 100 by the time runVideo returns.
TEST(CheckCourse, ProgressOfFiftyMeasurementsRunsInSteps)
{
    TempDir dir;
    RecordingListener listener;
    CheckContext context{Video(dir, 4), &listener, nullptr, nullptr, 0, false};
    FrameTimes frames;
    CheckCourse course(context, CheckId::Chroma);
    ASSERT_EQ(course.runVideo(50, frames), CourseEnd::Measured);
    EXPECT_EQ(frames.times.size(), 50u);
    std::vector<float> expected;
    for (int p = 2; p <= 98; p += 2) expected.push_back(static_cast<float>(p));
    EXPECT_EQ(listener.progress, expected);
}

// A slate of 5 s would be 125 frames, but the clip has only 50. The slate is then dropped from the
// sum as well as from the playback: the limit is 50 - 25 = 25, not a negative number.
TEST(CheckCourse, ASlateLongerThanTheVideoIsNotSkipped)
{
    TempDir dir;
    const std::string log = dir / "qatester.log";
    Logger logger(log.c_str());
    CheckContext context{Video(dir, 2), nullptr, nullptr, &logger, 5, false};
    FrameTimes frames;
    CheckCourse course(context, CheckId::Gamut);
    course.runVideo(100, frames);
    ASSERT_EQ(frames.times.size(), 25u);  // 50 frames less one second's
    // Time 0 shows that the course really went back to the first frame and did not lose any while
    // looking at the slate.
    EXPECT_NEAR(frames.times.front(), 0.0, 1e-6);
    // Looks for the one message anywhere in the log, so the messages around it may change without
    // breaking this test.
    const std::vector<std::string> messages = Messages(log);
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "QATransition: Specified slate length was longer than video, ignoring slate dump and starting "
                        "from the beginning."),
              messages.end());
}

TEST(CheckCourse, VideoThatEndsBeforeTheFileEndsSoon)
{
    TempDir dir;
    // 2 s of pictures in a 10 s file: the course expects 100 frames and gets 50.
    const std::string media = Ffmpeg(dir, "early.mkv",
                                     "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i sine=d=10 "
                                     "-pix_fmt yuv420p -c:v libx264 -c:a pcm_s16le");
    CheckContext context{media, nullptr, nullptr, nullptr, 0, false};
    FrameTimes frames;
    CheckCourse course(context, CheckId::Chroma);
    const auto start = std::chrono::steady_clock::now();
    // The limit follows the 10 s of the file, not the 2 s of pictures: 250 - 25 = 225 frames, so
    // the request for 100 stands and the second half of it finds no picture.
    course.runVideo(100, frames);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(frames.times.size(), 50u);
    // Once the file is read to its end each miss costs 10 ms, not two
    // one-second waits: 101 misses, well under the 200 s they used to take.
    EXPECT_LT(seconds, 15.0);
}

// How many frames can still be decoded from such files is not fixed, so neither the result of
// runVideo nor the frame count is checked, only that the call returns within 30 seconds.
TEST(CheckCourse, TruncatedAndCorruptVideoEndWithoutHanging)
{
    TempDir dir;
    const std::string whole = Ffmpeg(dir, "whole.ts",
                                     "-f lavfi -i testsrc2=size=64x48:rate=25:duration=8 -pix_fmt yuv420p "
                                     "-c:v libx264 -g 25");
    const std::string bytes = ReadFile(whole);
    const std::string truncated = dir / "truncated.ts";
    WriteFile(truncated, bytes.substr(0, bytes.size() / 2));
    std::string damagedBytes = bytes;
    // Inverts every 61st byte. A transport stream packet has 188 bytes, so each one past the start
    // is hit about three times. Starting at 2000 leaves the first ten packets (1880 bytes) whole,
    // so the file can still be recognised and the damage is met while reading.
    for (size_t i = 2000; i < damagedBytes.size(); i += 61) damagedBytes[i] = static_cast<char>(~damagedBytes[i]);
    const std::string damaged = dir / "damaged.ts";
    WriteFile(damaged, damagedBytes);
    for (const std::string& media : {truncated, damaged}) {
        CheckContext context{media, nullptr, nullptr, nullptr, 1, false};
        FrameTimes frames;
        CheckCourse course(context, CheckId::Tearing);
        const auto start = std::chrono::steady_clock::now();
        // 1000 is more than the 200 frames of the whole clip, so the request itself cannot end the
        // run early.
        course.runVideo(1000, frames);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << media;
    }
}

// One check and the exact texts it gives when the file has no video: logged is the last log
// message without its prefix, told is what the listener receives.
struct MissingStreamCase {
    CheckId check;
    const char* logged;
    const char* told;
};

class MissingVideo : public ::testing::TestWithParam<MissingStreamCase> {};

// A file with sound only opens normally, so the failure comes from the missing video stream and
// not from loading. The listener must be told exactly once, since its whole list of texts is
// compared.
TEST_P(MissingVideo, FailsWithTheCheckTexts)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "tone.wav", "-f lavfi -i sine=d=1");
    const std::string log = dir / "qatester.log";
    Logger logger(log.c_str());
    RecordingListener listener;
    CheckContext context{media, &listener, nullptr, &logger, 0, false};
    FrameTimes frames;
    CheckCourse course(context, GetParam().check);
    EXPECT_EQ(course.runVideo(10, frames), CourseEnd::Failed);
    EXPECT_EQ(Messages(log).back(), GetParam().logged);
    EXPECT_EQ(listener.streamSetupTexts, std::vector<std::string>{GetParam().told});
}

// The texts are compared to the last character: for Chroma the logged one ends in a full stop and
// the listener's does not, while for the other two checks both are the same.
INSTANTIATE_TEST_SUITE_P(
    Checks, MissingVideo,
    ::testing::Values(MissingStreamCase{CheckId::Chroma, "QAChroma: No video stream.", "QAChroma: No video stream"},
                      MissingStreamCase{CheckId::Gamut, "QAGamut: No video stream.", "QAGamut: No video stream."},
                      MissingStreamCase{CheckId::Timecode, "QATimecode: No video stream.",
                                        "QATimecode: No video stream."}));

// yuyv422 keeps brightness and colour interleaved in one plane, unlike the planar yuv420p of the
// other clips. Raw video in a NUT file keeps that format, so the course meets it unconverted. It
// must tell the listener once and fail before any frame reaches the measurement.
TEST(CheckCourse, UnsupportedPictureFormatTellsTheListener)
{
    TempDir dir;
    const std::string media =
        Ffmpeg(dir, "packed.nut", "-f lavfi -i testsrc2=size=64x48:d=1 -pix_fmt yuyv422 -c:v rawvideo");
    RecordingListener listener;
    CheckContext context{media, &listener, nullptr, nullptr, 0, false};
    FrameTimes frames;
    CheckCourse course(context, CheckId::Tearing);
    EXPECT_EQ(course.runVideo(10, frames), CourseEnd::Failed);
    EXPECT_EQ(listener.pixelFormatExceptions, 1);
    EXPECT_TRUE(frames.times.empty());
}

// Takes away one condition at a time: first a display without the setting, then the setting
// without a display. Both display variables must be unset for the second half, as a Wayland
// session would also count as one. The environment belongs to the whole process, so the variables
// stay unset for tests that run later in it.
TEST(CheckCourse, WindowsNeedTheSettingAndADisplay)
{
    CheckContext context{"", nullptr, nullptr, nullptr, 0, false};
    setenv("DISPLAY", ":0", 1);
    EXPECT_FALSE(CheckCourse(context, CheckId::Timecode).windowsOn());
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    context.visual = true;
    EXPECT_FALSE(CheckCourse(context, CheckId::Timecode).windowsOn());
}

// An audio check that reads stream 0 a chunk a block, as the two-channel
// layouts of the mono check do, and notes the chunks' sizes.
class ChunkSizes final : public qaprobe::AudioMeasurement {
public:
    // Decides where the layout message falls: the tests below expect it ahead of "Buffering...",
    // and an unsupported layout to end the course before that message.
    LayoutTest layoutTest() const override { return LayoutTest::BeforeBuffering; }
    Limit limit() const override { return Limit::RemainingChunks; }
    std::vector<int> streamsRead(QA_StreamSetup, const KFWrap&) const override { return {0}; }
    // Takes one chunk per call and releases it before looking at it, so the empty chunk that ends
    // the run is released too. The count is read from the local struct after the release, so
    // freeSample has to leave that field alone. An empty chunk is not noted, which keeps zero out
    // of sizes and out of the division in the test below.
    bool measure(KFWrap& reader, int) override
    {
        KFAudioSample chunk = reader.getAudioStream(0)->getNextSample();
        KFWrap::freeSample(chunk);
        if (chunk.sampleCount == 0) return false;
        sizes.push_back(chunk.sampleCount);
        return true;
    }
    std::vector<int> sizes;
};

TEST(CheckCourse, AudioSlateAndLimitCountInChunks)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "stereo.wav",
                                     "-f lavfi -i aevalsrc='sin(440*2*PI*t)|sin(660*2*PI*t)':d=10:s=48000 "
                                     "-c:a pcm_s16le");
    const std::string log = dir / "qatester.log";
    Logger logger(log.c_str());
    CheckContext context{media, nullptr, nullptr, &logger, 2, false};
    ChunkSizes chunks;
    CheckCourse course(context, CheckId::Mono);
    // The request is far above what the file holds, so the remaining chunks set the limit. After 2
    // s of slate 480000 - 96000 = 384000 samples are left; with chunks of 2048, for example, that
    // gives 187 measurements, rounded down.
    ASSERT_EQ(course.runAudio(100000, chunks), CourseEnd::Measured);
    ASSERT_FALSE(chunks.sizes.empty());
    // N = (T - S0) / c: 8 s of samples per channel over the chunk's samples of both channels.
    EXPECT_EQ(chunks.sizes.size(), size_t((480000 - 96000) / chunks.sizes.front()));
    const std::vector<std::string> messages = Messages(log);
    // Message 0 is the opening one, so the layout comes second and buffering third.
    EXPECT_EQ(messages[1], "QAMono: Audio Setup is 1 Stream with 2 Channels");
    EXPECT_EQ(messages[2], "QAMono: Buffering...");
}

// Mapping the same tone five times gives five streams of one channel each. The whole log is
// compared, so a course that began buffering before it rejected the layout would fail here.
TEST(CheckCourse, UnsupportedAudioLayoutEndsBeforeBuffering)
{
    TempDir dir;
    const std::string media =
        Ffmpeg(dir, "five.mka", "-f lavfi -i sine=d=1 -map 0 -map 0 -map 0 -map 0 -map 0 -c:a pcm_s16le");
    const std::string log = dir / "qatester.log";
    Logger logger(log.c_str());
    RecordingListener listener;
    CheckContext context{media, &listener, nullptr, &logger, 0, false};
    ChunkSizes chunks;
    CheckCourse course(context, CheckId::Phase);
    EXPECT_EQ(course.runAudio(10, chunks), CourseEnd::Failed);
    EXPECT_EQ(Messages(log), (std::vector<std::string>{"QAPhase: Beginning Test.",
                                                       "QAPhase: Unsupported stream layout, bailing out."}));
    EXPECT_EQ(listener.streamSetupTexts, std::vector<std::string>{"QAPhase: Unsupported stream setup"});
}

// checkAudioLevels: the audio course end to end.

QA_AudioLevels* Levels(QATester& tester) { return tester.checkAudioLevels(); }

// The array has to go first, because its pointer is stored in the outer struct and could not be
// read once that is released. release takes the address of the pointer and sets it to null, which
// the last line checks.
void Release(QA_AudioLevels* levels)
{
    QATester::release(reinterpret_cast<void**>(&levels->levels));
    QATester::release(reinterpret_cast<void**>(&levels));
    EXPECT_EQ(levels, nullptr);
}

TEST(CheckAudioLevels, MeasuresEveryChannelOfEveryStream)
{
    TempDir dir;
    // Channel 0 at full scale, channel 1 at -20 dB; two streams.
    const std::string media = Ffmpeg(dir, "levels.mka",
                                     "-f lavfi -i aevalsrc='sin(440*2*PI*t)|0.1*sin(440*2*PI*t)':d=3:s=48000 "
                                     "-f lavfi -i aevalsrc='0.5*sin(440*2*PI*t)|0':d=3:s=48000 "
                                     "-map 0 -map 1 -c:a pcm_s16le");
    const std::string config = WriteConfig(dir, "QATesterSlateSeconds=1\nLevelFrameChecks=40\n");
    const std::string log = dir / "qatester.log";
    RecordingListener listener;
    QATester tester(media.c_str(), &listener, config.c_str(), log.c_str());
    QA_AudioLevels* levels = Levels(tester);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->streamSetup, QA_StreamSetup::TwoStreamsOneChannel);
    // Two streams of two channels give four entries, ordered by stream and then by channel: entry
    // 2 is stream 1, channel 0, as i / 2 and i % 2 say below.
    ASSERT_EQ(levels->count, 4u);
    // Full scale is 20 log10(32767) - 98.0906 = -7.78 dB.
    const float expectedPeaks[] = {-7.78f, -27.78f, -13.80f};
    // The expected peaks follow from the amplitudes: a tenth is 20 dB below full scale, -7.78 - 20
    // = -27.78, and a half is 6.02 dB below, -13.80. The silent fourth channel has no such level
    // and is checked on its own.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(levels->levels[i].streamIndex, i / 2);
        EXPECT_EQ(levels->levels[i].channelIndex, i % 2);
        EXPECT_NEAR(levels->levels[i].referenceLevel, 98.0906f, 1e-4);
        EXPECT_NEAR(levels->levels[i].peakLevel, expectedPeaks[i], 0.1) << i;
        EXPECT_LT(levels->levels[i].lowLevel, levels->levels[i].peakLevel);
    }
    EXPECT_TRUE(levels->levels[1].pass);
    EXPECT_FALSE(levels->levels[3].pass);  // silence: no level at all
    EXPECT_EQ(levels->levels[3].peakLevel, 0.0f);
    Release(levels);

    // 40 measurements are worth 2.5 percent each, and the fraction is cut off, not rounded: the
    // third reports 7 for 7.5 and the 39th 97 for 97.5. As with video, 100 is not reported.
    std::vector<float> expected;
    for (int i = 1; i < 40; ++i) expected.push_back(static_cast<float>(int(i * 2.5f)));  // 2, 5, 7, 10 ...
    EXPECT_EQ(listener.progress, expected);
    std::vector<std::string> messages = Messages(log);
    // Keeps only the last seven messages, so anything the tester logs ahead of the check is not
    // compared.
    messages.erase(messages.begin(), messages.end() - 7);
    EXPECT_EQ(messages, (std::vector<std::string>{"QALevels: Beginning Test.", "QALevels: Buffering...",
                                                  "QALevels: Dumping slate...", "QALevels: Initializing levels data...",
                                                  "QALevels: Starting Checks.", "QALevels: Stopping Test...",
                                                  "QALevels: Test Complete."}));
}

TEST(CheckAudioLevels, ReturnsSoonAfterTheSoundEnds)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "short.wav", "-f lavfi -i sine=d=2:sample_rate=48000");
    const std::string config = WriteConfig(dir, "QATesterSlateSeconds=0\nLevelFrameChecks=100000000\n");
    QATester tester(media.c_str(), nullptr, config.c_str(), "");
    // The clock starts after the tester is built, so only the check itself is timed. The limit of
    // 100000000 measurements cannot be reached with 2 s of sound, so the end of the sound has to
    // stop the run.
    const auto start = std::chrono::steady_clock::now();
    QA_AudioLevels* levels = Levels(tester);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(levels, nullptr);
    EXPECT_TRUE(levels->levels[0].pass);
    Release(levels);
    // 0.5 s to start buffering and 0.1 s after stopping; the end of the
    // sound itself must not cost the old two one-second waits.
    EXPECT_LT(seconds, 0.6 + 1.0) << seconds;
}

// Two different failures, both returning null: a file that opens but has only video, and a file of
// zero bytes that cannot be loaded. Both testers write to the same log, so each is judged by the
// message that is last at that moment.
TEST(CheckAudioLevels, FailsWithoutAudioAndOnBadFiles)
{
    TempDir dir;
    const std::string video = Ffmpeg(dir, "video.nut", "-f lavfi -i testsrc2=size=64x48:d=1 -c:v rawvideo");
    const std::string empty = dir / "empty.wav";
    WriteFile(empty, "");
    const std::string log = dir / "qatester.log";
    RecordingListener listener;
    QATester silent(video.c_str(), &listener, "", log.c_str());
    EXPECT_EQ(silent.checkAudioLevels(), nullptr);
    EXPECT_EQ(listener.streamSetupTexts, std::vector<std::string>{"QALevels: No Audio Stream."});
    EXPECT_EQ(Messages(log).back(), "QALevels: No Audio Stream.");

    QATester broken(empty.c_str(), &listener, "", log.c_str());
    EXPECT_EQ(broken.checkAudioLevels(), nullptr);
    EXPECT_EQ(Messages(log).back(), "QALevels: Failed to load file...");
}

// An m4a file normally has its index at the end, so losing the last third can leave nothing that
// opens. Null and a set of levels are therefore both accepted; what must hold is that the call
// returns within 10 seconds.
TEST(CheckAudioLevels, TruncatedFileIsMeasuredAsFarAsItGoes)
{
    TempDir dir;
    const std::string whole = Ffmpeg(dir, "whole.m4a", "-f lavfi -i sine=d=6 -c:a aac");
    const std::string bytes = ReadFile(whole);
    const std::string truncated = dir / "truncated.m4a";
    WriteFile(truncated, bytes.substr(0, bytes.size() * 2 / 3));
    const std::string config = WriteConfig(dir, "QATesterSlateSeconds=0\nLevelFrameChecks=100000\n");
    QATester tester(truncated.c_str(), nullptr, config.c_str(), "");
    const auto start = std::chrono::steady_clock::now();
    QA_AudioLevels* levels = tester.checkAudioLevels();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    if (levels) Release(levels);
}

}  // namespace
}  // namespace plenk::test
