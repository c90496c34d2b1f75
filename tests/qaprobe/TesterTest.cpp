/*
 * Tests QATester as its callers see it: the log header, the listener calls, the verdict of
 * isValidFile, and the failure results when a listener throws. A tester takes a media path, an
 * optional listener, a settings path and a log path. Each test makes its media with ffmpeg, runs
 * checks, and then compares return values, recorded listener calls and log lines. The last test
 * runs the qaprobe-check command-line tool instead.
 */
#include "qaprobe/QATester.h"
#include "tests/qaprobe/MediaFixtures.h"
#include "tests/qaprobe/RecordingListener.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace plenk::test {
namespace {

const std::regex kStamped(R"(^\[\d\d:\d\d:\d\d\] .*)");

// Takes ownership of an array that the text functions allocate with new[]. The returned string is
// built before the pointer is destroyed, so the copy is complete when the array is freed.
std::string Text(char* text)
{
    std::unique_ptr<char[]> owned(text);
    return owned.get();
}

TEST(QATester, LogsItsHeaderAndTheFourSettings)
{
    TempDir dir;
    // Visual on and console off are set explicitly, while file output is left out and must be
    // reported as on. The negative slate length must add no line of its own, since the number of
    // lines is compared exactly.
    const std::string config = WriteConfig(dir, "QATesterSlateSeconds=-3\nQATesterVisual=1\nQATesterConsoleOutput=0\n");
    const std::string log = dir / "qatester.log";
    {
        QATester tester("/media/clip.mov", nullptr, config.c_str(), log.c_str());
    }
    const std::vector<std::string> lines = Lines(log);
    // The header's first entry carries its own line feeds and tabs.
    const std::vector<std::string> expected = {"",
                                               "\t\t--- QATester ---",
                                               "\t\t----------------",
                                               "Log File:\t\t" + log,
                                               "Loading Config:\t" + config,
                                               "Testing File:\t/media/clip.mov",
                                               "Test Date:\t\t[",
                                               "Visualizations:\ton",
                                               "Verbose console:\toff",
                                               "Verbose file:\ton"};
    ASSERT_EQ(lines.size(), expected.size()) << ReadFile(log);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 1 || i == 2) {
            EXPECT_EQ(lines[i], expected[i]);
            continue;
        }
        EXPECT_TRUE(std::regex_match(lines[i], kStamped)) << lines[i];
        // Only the beginning is compared, because what follows "[" in the date line changes from
        // run to run.
        EXPECT_EQ(lines[i].substr(11, expected[i].size()), expected[i]);
    }
}

TEST(QATester, FileOutputOffSilencesTheLogAfterTheHeader)
{
    TempDir dir;
    const std::string config = WriteConfig(dir, "QATesterFileOutput=0\n");
    const std::string log = dir / "qatester.log";
    QATester tester("/nowhere/clip.mov", nullptr, config.c_str(), log.c_str());
    // The header is written even with file output off, so its length is the baseline. The failed
    // open in isValidFile would otherwise add a line.
    const size_t headerLines = Lines(log).size();
    EXPECT_FALSE(tester.isValidFile());
    EXPECT_EQ(Lines(log).size(), headerLines);
}

TEST(QATester, WithoutLogPathWritesNothingAndStillChecks)
{
    TempDir dir;
    RecordingListener listener;
    const std::string media = Ffmpeg(dir, "tone.wav", "-f lavfi -i sine=d=1");
    // Empty settings and log paths are accepted, and the listener is still told why the file is
    // refused.
    QATester tester(media.c_str(), &listener, "", "");
    EXPECT_FALSE(tester.isValidFile());
    EXPECT_EQ(listener.streamSetupTexts, std::vector<std::string>{"QATester: No video stream."});
}

TEST(QATester, TextsAndSmallOperations)
{
    EXPECT_EQ(Text(QATester::getFrameTypeText(QA_FrameType::Interlaced)), "Interlaced");
    EXPECT_EQ(Text(QATester::getFrameTypeText(QA_FrameType::Progressive)), "Progressive");
    // Values outside the expected ones must give a fallback text and not a null pointer, which
    // Text could not turn into a string.
    EXPECT_EQ(Text(QATester::getFrameTypeText(static_cast<QA_FrameType>(9))), "Unknown");
    EXPECT_EQ(Text(QATester::getFieldTypeText(QA_FieldType::Unknown)), "Unknown");
    EXPECT_EQ(Text(QATester::getFieldTypeText(QA_FieldType::Lower)), "Lower");
    EXPECT_EQ(Text(QATester::getFieldTypeText(QA_FieldType::Upper)), "Upper");
    EXPECT_EQ(Text(QATester::getStreamSetupText(QA_StreamSetup::ThreeStreamsTwoChannels)), "3 Streams with 2 Channels");
    EXPECT_EQ(Text(QATester::getStreamSetupText(QA_StreamSetup::EightStreamsOneChannel)), "8 Streams with 1 Channel");
    EXPECT_EQ(Text(QATester::getStreamSetupText(static_cast<QA_StreamSetup>(7))), "unsupported");

    void* nothing = nullptr;
    // Releasing a pointer that is already null must leave it null.
    QATester::release(&nothing);
    EXPECT_EQ(nothing, nullptr);
    QATester tester("", nullptr, nullptr, nullptr);
    EXPECT_FALSE(tester.checkDropNoDrop());
}

struct ValidityCase {
    // Serves as file name, as the hint from which ffmpeg picks the container, and as the source of
    // the test's name.
    const char* name;
    const char* arguments;  // ffmpeg inputs and options
    bool valid;
    const char* listenerText;  // empty: none
    // The number of PixelFormatException calls expected: 1 for a refused pixel format, otherwise
    // 0.
    int pixelFormatExceptions;
};

class IsValidFile : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(IsValidFile, DecidesByStreamsAndPixelFormat)
{
    TempDir dir;
    const ValidityCase& c = GetParam();
    const std::string media = Ffmpeg(dir, c.name, c.arguments);
    const std::string log = dir / "qatester.log";
    RecordingListener listener;
    QATester tester(media.c_str(), &listener, "", log.c_str());
    EXPECT_EQ(tester.isValidFile(), c.valid);
    EXPECT_EQ(listener.pixelFormatExceptions, c.pixelFormatExceptions);
    // An empty text becomes an empty vector, so those cases also require that the listener got no
    // stream setup text.
    const std::vector<std::string> told =
        *c.listenerText ? std::vector<std::string>{c.listenerText} : std::vector<std::string>{};
    EXPECT_EQ(listener.streamSetupTexts, told);
    for (const std::string& line : Lines(log)) {
        if (line.rfind("\t\t", 0) == 0) continue;  // the header's own lines
        EXPECT_TRUE(std::regex_match(line, kStamped)) << line;
    }
}

// These macros expand to string literals that the compiler joins. The trailing blank in VIDEO and
// TONE keeps the next option separate, and rawvideo stores the requested pixel format unchanged.
#define VIDEO "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 "
#define TONE "-f lavfi -i sine=d=1 "
#define RAW(format) VIDEO TONE "-pix_fmt " format " -c:v rawvideo -c:a pcm_s16le"

// The explicit -map options are needed because ffmpeg would otherwise keep a single audio stream.
// five.mka has no video either, yet the unsupported setup is what gets reported, so that verdict
// comes before the missing video; two-streams.mka gets as far as the video message. Among the
// formats, packed yuyv422 and rgb24 are refused, while the planar ones, nv12 and 10-bit 4:2:0 are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Files, IsValidFile,
    ::testing::Values(
        ValidityCase{"audio.wav", TONE, false, "QATester: No video stream.", 0},
        ValidityCase{"video.nut", VIDEO "-c:v rawvideo", false, "QATester: No Audio Stream.", 0},
        ValidityCase{"five.mka", TONE TONE TONE TONE TONE "-map 0 -map 1 -map 2 -map 3 -map 4", false,
                     "QATester: Unsupported stream setup", 0},
        ValidityCase{"yuyv422.nut", RAW("yuyv422"), false, "", 1},
        ValidityCase{"rgb24.nut", RAW("rgb24"), false, "", 1}, ValidityCase{"yuv420p.nut", RAW("yuv420p"), true, "", 0},
        ValidityCase{"yuv422p.nut", RAW("yuv422p"), true, "", 0},
        ValidityCase{"yuv444p.nut", RAW("yuv444p"), true, "", 0},
        ValidityCase{"yuvj420p.avi", VIDEO TONE "-pix_fmt yuvj420p -c:v mjpeg -c:a pcm_s16le", true, "", 0},
        ValidityCase{"nv12.nut", RAW("nv12"), true, "", 0},
        ValidityCase{"yuv420p10le.nut", RAW("yuv420p10le"), true, "", 0},
        ValidityCase{"two-streams.mka", TONE TONE "-map 0 -map 1", false, "QATester: No video stream.", 0}),
    [](const auto& info) {
        // gtest allows only letters, digits and underscores in parameter names and requires them
        // to be unique: "two-streams.mka" becomes "two_streams_mka".
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(IsValidFile, AFileThatCannotBeOpenedIsLoggedWithoutListenerCall)
{
    TempDir dir;
    const std::string media = dir / "missing.mov";
    const std::string log = dir / "qatester.log";
    RecordingListener listener;
    QATester tester(media.c_str(), &listener, "", log.c_str());
    EXPECT_FALSE(tester.isValidFile());
    EXPECT_TRUE(listener.streamSetupTexts.empty());
    EXPECT_EQ(Lines(log).back().substr(11), "QATester can't open the file '" + media + ".");
}

// A listener whose every call throws, as a caller's own code might.
class ThrowingListener final : public QAListener {
public:
    void PixelFormatException() override { Throw(); }
    void StreamSetupException(std::string) override { Throw(); }
    void LoudnessCallback(float) override { Throw(); }
    void PhaseCallback(float) override { Throw(); }
    void LevelsCallback(float) override { Throw(); }
    void MonoCallback(float) override { Throw(); }
    void FrameRateCallback(float) override { Throw(); }
    void FieldDominanceCallback(float) override { Throw(); }
    void PullDownCallback(float) override { Throw(); }
    void ChromaCallback(float) override { Throw(); }
    void GamutCallback(float) override { Throw(); }
    void TearingCallback(float) override { Throw(); }
    void TransitionCallback(float) override { Throw(); }

private:
    // One message for all callbacks lets the test look for the same text behind each check's
    // prefix.
    [[noreturn]] static void Throw() { throw std::runtime_error("listener failed"); }
};

// Whatever a check throws becomes its failure result and a log line: every
// check and isValidFile, each reaching a listener call that throws.
TEST(QATester, NothingACheckThrowsReachesTheCaller)
{
    TempDir dir;
    // Video and two-channel sound in one clip give the audio and the video checks alike a stream
    // to work on.
    const std::string clip = Ffmpeg(dir, "clip.mkv",
                                    "-f lavfi -i testsrc2=size=64x48:rate=25:duration=3 -f lavfi -i sine=d=3 "
                                    "-ac 2 -c:v ffv1 -c:a pcm_s16le");
    const std::string soundOnly = Ffmpeg(dir, "sound.wav", "-f lavfi -i sine=d=1 -ac 2");
    // No slate and 10 frames per check stay well inside the 75 pictures of the clip.
    std::string lines = "QATesterSlateSeconds=0\n";
    for (const char* key : {"Level", "Mono", "Phase", "Loudness", "Chroma", "Gamut", "Field", "FrameRate", "PullDown",
                            "Tearing", "Transition"})
        lines += std::string(key) + "FrameChecks=10\n";
    const std::string config = WriteConfig(dir, lines);
    const std::string log = dir / "qatester.log";
    ThrowingListener listener;
    QATester tester(clip.c_str(), &listener, config.c_str(), log.c_str());
    // Each check has its own failure value: a null pointer, false, a cleared pass or match,
    // Unknown, state 0 or -1.
    EXPECT_EQ(tester.checkAudioLevels(), nullptr);
    EXPECT_FALSE(tester.checkMono());
    EXPECT_FALSE(tester.checkAudioPhase());
    EXPECT_FALSE(tester.checkITUR1770Loudness().pass);
    EXPECT_FALSE(tester.checkChroma().pass);
    EXPECT_FALSE(tester.checkGamut().pass);
    EXPECT_EQ(tester.checkFieldDominance().first, QA_FrameType::Unknown);
    EXPECT_FALSE(tester.checkFrameRate().match);
    EXPECT_EQ(tester.checkFramePullDown().state, 0);
    EXPECT_FALSE(tester.checkTearing());
    EXPECT_EQ(tester.checkVideoTransitions(), -1);
    EXPECT_FALSE(tester.checkTimecode());
    // isValidFile calls the listener only when it refuses a file, so a clip without video is
    // needed to reach a throwing call. It shares the log path, and the entries of both testers
    // must be there afterwards.
    QATester soundTester(soundOnly.c_str(), &listener, config.c_str(), log.c_str());
    EXPECT_FALSE(soundTester.isValidFile());

    const std::vector<std::string> logged = Lines(log);
    for (const char* prefix : {"QALevels", "QAMono", "QAPhase", "QALoudness", "QAChroma", "QAGamut", "QAFieldDominance",
                               "QAFramerate", "QAPulldown", "QATearing", "QATransition", "QATimecode", "QATester"}) {
        const std::string failure = std::string(prefix) + ": Failed: listener failed.";
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
            return line.find(failure) != std::string::npos;
        })) << failure;
    }
}

TEST(QaprobeCheck, RunsOneCheckOnOneFile)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "clip.nut", VIDEO TONE "-pix_fmt yuv420p -c:v rawvideo -c:a pcm_s16le");
    const std::string tool = std::string(PLENK_BINARY_DIR) + "/bin/qaprobe-check ";
    // Starts at -1 so that the comparison with 0 cannot pass on a status that was never set.
    int status = -1;
    EXPECT_EQ(RunCommand(tool + "valid '" + media + "'", &status), "result: true\n");
    EXPECT_EQ(status, 0);
    // A file that cannot be opened still yields a result line on standard output.
    const std::string levels = RunCommand(tool + "levels '" + dir.path() + "/missing.wav'", &status);
    EXPECT_EQ(levels, "result: failed\n");
    RunCommand(tool + "no-such-check '" + media + "' 2>/dev/null", &status);
    EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace plenk::test
