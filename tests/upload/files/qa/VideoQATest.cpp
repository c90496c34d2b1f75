// The video check without a display: the record, the test sequence and its
// result mapping (scripted tester and the quality library itself on a
// small ffmpeg clip), the listener, and the result page's address.
#include "core/media/MediaFileProperties.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/upload/files/qa/ScriptedTester.h"
#include "tests/upload/files/qa/VideoQAClips.h"
#include "upload/files/qa/Listener.h"
#include "upload/files/qa/QAProbeTester.h"
#include "upload/files/qa/QAProgress.h"
#include "upload/files/qa/VideoQAPage.h"
#include "upload/files/qa/VideoQATests.h"
#include "upload/files/qa/VideoQualityGate.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace plenk;
using namespace plenk::test;

namespace {

// The pop-up's side of a run: every call in order, with the percent seen at each start.
class RecordingView final : public VideoQAProgressView {
public:
    void StartProgress() override { events.push_back("start"); }
    void SetStatusText(const std::string& text) override { events.push_back(text); }
    void StopProgress() override { events.push_back("stop"); }
    // Texts share one list with the start and stop marks, so a single test leaves three entries:
    // "start", its status, "stop".
    std::vector<std::string> events;
};

// The path need not exist for the scripted tester, whose factory ignores it; the quality library's
// test puts a real clip there instead.
VideoQARecord AllTestsRecord(const std::string& qaFolder)
{
    VideoQARecord record;
    record.qaLevel = 1;
    record.filePath = "/media/clip.mp4";
    record.qaFolder = qaFolder;
    record.runMono = record.runPhase = record.runPeak = 1;
    record.runLoudness = record.runChromaLuma = record.runFieldDominance = 1;
    return record;
}

// The order is the one the tests run in, and the expected lists throughout this suite depend on
// it.
std::vector<std::int32_t> Six(const VideoQAResults& r)
{
    return {r.mono, r.phase, r.peak, r.loudness, r.chromaLuma, r.fieldDominance};
}

// The temporary stream closes at the end of the statement, so the text is on disk before a run
// reads it.
void WriteConfig(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Kept in running order, because the sequence test builds its whole expected event list from it.
const std::vector<std::string> kStatusTexts = {
    "Please Wait, Running Audio Mono Test...",        "Please Wait, Running Audio Phase Test...",
    "Please Wait, Running Audio Levels Test...",      "Please Wait, Running Video Loudness Test...",
    "Please Wait, Running Video Chroma Luma Test...", "Please Wait, Running Video Field Dominance Test...",
};

// The worker's side: records what the gate asked of the page.
class RecordingHost final : public VideoQAHost {
public:
    void HideImport() override { calls.push_back("hide import"); }
    std::optional<VideoQAResults> RunAdvancedTests(const VideoQARecord& record) override
    {
        calls.push_back("tests");
        // Leaves before the script is used, so a host without the pop-up may keep a null script.
        if (!popup) return std::nullopt;
        RecordingView view;
        return RunVideoQATests(record, ScriptedTesterFactory(*script), view);
    }
    int ShowResultPage(const VideoQARecord& record) override
    {
        calls.push_back("page");
        // Copied so that a test can look at the record after Accept() has returned.
        shown = record;
        return pageResult;
    }
    bool popup = true;
    TesterScript* script = nullptr;
    int pageResult = 1;
    VideoQARecord shown;
    std::vector<std::string> calls;
};

}  // namespace

TEST(VideoQARecordTest, ANewRecordHoldsZerosAndSixResultsNotRun)
{
    const VideoQARecord record;
    EXPECT_EQ(record.qaLevel, 0);
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.runMono + record.runFieldDominance, 0);
    EXPECT_EQ(Six({}), std::vector<std::int32_t>(6, 100));
    // 100 marks a test that did not run, so six untouched results add up to 600.
    EXPECT_EQ(record.monoResult + record.phaseResult + record.peakResult + record.loudnessResult +
                  record.chromaLumaResult + record.fieldDominanceResult,
              600);
}

TEST(VideoQARecordTest, TakesTheTestSizeTheHdRuleTheNameAndTheSettingsFlags)
{
    struct Case {
        int width, widthOriginal, height, heightOriginal;
        int expectedWidth, expectedHeight, uploadType;
    };
    // An original size of 0 means the plain size counts. Width 720 gives upload type 1 and 721
    // gives 0, although the 721 case has the smaller height (480 against 576), so the height does
    // not decide between them.
    const Case cases[] = {
        {1920, 0, 1080, 0, 1920, 1080, 0},
        {720, 0, 576, 0, 720, 576, 1},
        {721, 0, 480, 0, 721, 480, 0},
        {1440, 1920, 1080, 1088, 1920, 1088, 0},  // the original size is the one tested
    };
    AgentSettings settings;
    settings.home_folder = "/home/plenk";
    settings.run_mono_test = 1;
    settings.run_chromaLuma_test = 1;
    for (const Case& c : cases) {
        VideoFileProperties properties;
        properties.width = c.width;
        properties.widthOriginal = c.widthOriginal;
        properties.height = c.height;
        properties.heightOriginal = c.heightOriginal;
        properties.codecId = "avc1";
        properties.scanType = "Progressive";
        const VideoQARecord record = VideoQARecordFor("/media/My Clip.final.mov", properties, settings);
        EXPECT_EQ(record.width, c.expectedWidth) << c.width;
        EXPECT_EQ(record.height, c.expectedHeight) << c.width;
        EXPECT_EQ(record.uploadType, c.uploadType) << c.width;
        // Only the last extension goes: "My Clip.final.mov" keeps its inner dot and becomes "My
        // Clip.final".
        EXPECT_EQ(record.fileName, "My Clip.final");
        EXPECT_EQ(record.filePath, "/media/My Clip.final.mov");
        EXPECT_EQ(record.codecId, "avc1");
        EXPECT_EQ(record.scanType, "Progressive");
        EXPECT_EQ(record.qaFolder, "/home/plenk");
        EXPECT_EQ(record.qaLevel, 0);
        // Just the mono and chroma luma settings were switched on, hence the ones in first and
        // fifth place.
        EXPECT_EQ(std::vector<int>({record.runMono, record.runPhase, record.runPeak, record.runLoudness,
                                    record.runChromaLuma, record.runFieldDominance}),
                  std::vector<int>({1, 0, 0, 0, 1, 0}));
    }
}

TEST(VideoQATestsTest, AllSixTestsRunInOrderBetweenStartAndStopAndMapTheirResults)
{
    TempDir dir;
    TesterScript script;
    RecordingView view;
    const VideoQAResults results = RunVideoQATests(AllTestsRecord(dir.path()), ScriptedTesterFactory(script), view);
    // The shipped configuration sets no loudness thresholds: loudness stays not run.
    EXPECT_EQ(Six(results), std::vector<std::int32_t>({1, 1, 1, 100, 1, 2}));
    // Six tests with three events each give 18 entries, so a missing stop or a test started too
    // early shows up as a difference.
    std::vector<std::string> expected;
    for (const std::string& status : kStatusTexts) expected.insert(expected.end(), {"start", status, "stop"});
    EXPECT_EQ(view.events, expected);
    // Loudness is in the list although its result is 100: the tester is still asked, and the
    // missing thresholds matter only when its answer is mapped.
    EXPECT_EQ(script.calls,
              std::vector<std::string>({"mono", "phase", "levels", "loudness", "chroma", "fielddominance"}));
    // The script's last report was 99.9, so a 0 here shows that the run resets the shared percent
    // when it ends.
    EXPECT_EQ(QAProgressPercent.load(), 0);
}

TEST(VideoQATestsTest, OnlyTheEnabledTestsRunAndFailuresMapToZero)
{
    TempDir dir;
    TesterScript script;
    script.mono = false;
    script.chromaPass = false;
    VideoQARecord record = AllTestsRecord(dir.path());
    record.runPhase = 0;
    record.runLoudness = 0;
    record.runFieldDominance = 2;  // only 1 runs a test
    RecordingView view;
    const VideoQAResults results = RunVideoQATests(record, ScriptedTesterFactory(script), view);
    // Mono and chroma luma fail by script and give 0, peak passes with the default channels and
    // gives 1, and the three tests not enabled stay at 100.
    EXPECT_EQ(Six(results), std::vector<std::int32_t>({0, 100, 1, 100, 0, 100}));
    EXPECT_EQ(script.calls, std::vector<std::string>({"mono", "levels", "chroma"}));
}

TEST(VideoQATestsTest, LevelsFailAtTheFirstFailingChannel)
{
    struct Case {
        std::vector<bool> passes;
        bool none;
        std::int32_t result;
    };
    // The failing channel is placed first and in the middle, so neither a look at the first
    // channel alone nor one at the last alone would satisfy these cases.
    const Case cases[] = {
        {{true, false, true}, false, 0},
        {{false, true}, false, 0},
        {{true, true, true}, false, 1},
        {{}, false, 1},   // no channels leave 1
        {{}, true, 100},  // no levels result at all
    };
    for (const Case& c : cases) {
        std::vector<QA_ChannelLevel> items(c.passes.size());
        for (size_t i = 0; i < items.size(); ++i) items[i].pass = c.passes[i];
        // The struct only points into the vector, so the items must stay alive until
        // LevelsResult() has returned.
        QA_AudioLevels levels{items.data(), static_cast<unsigned>(items.size()), QA_StreamSetup::OneStreamTwoChannels};
        EXPECT_EQ(LevelsResult(c.none ? nullptr : &levels), c.result) << c.passes.size();
    }
}

TEST(VideoQATestsTest, TheLevelsResultGoesBackItemsFirstThenTheRecord)
{
    TempDir dir;
    TesterScript script;
    // One channel fails on purpose: the memory has to go back on a failing result as well as on a
    // passing one.
    script.channelPasses = {true, false, true};
    VideoQARecord record;
    record.qaFolder = dir.path();
    record.runPeak = 1;
    RecordingView view;
    EXPECT_EQ(RunVideoQATests(record, ScriptedTesterFactory(script), view).peak, 0);
    ASSERT_EQ(script.released.size(), 2u);
    // The items pointer is stored inside the record, so releasing the record first would lose the
    // way to the items.
    EXPECT_EQ(script.released[0], script.levelsItems);
    EXPECT_EQ(script.released[1], script.levelsRecord);
}

TEST(VideoQATestsTest, FieldDominanceMapping)
{
    using F = QA_FrameType;
    using D = QA_FieldType;
    // The field type matters only for interlaced frames: lower gives 0, upper 1, unknown 100.
    // Progressive gives 2 with either field type tried here, and an unknown frame type gives 100
    // even with a known field.
    const std::tuple<F, D, std::int32_t> cases[] = {
        {F::Interlaced, D::Lower, 0},    {F::Interlaced, D::Upper, 1},  {F::Interlaced, D::Unknown, 100},
        {F::Progressive, D::Unknown, 2}, {F::Progressive, D::Upper, 2}, {F::Unknown, D::Upper, 100},
    };
    for (const auto& [frame, field, result] : cases)
        EXPECT_EQ(FieldDominanceResult(frame, field), result) << int(frame) << " " << int(field);
}

TEST(VideoQATestsTest, LoudnessCountsOnlyAgainstSetThresholdsAndAFiniteMeasure)
{
    struct Case {
        const char* config;
        QA_AudioLoudness loudness;
        std::int32_t result;
    };
    const double minusInfinity = -std::numeric_limits<double>::infinity();
    // With usable thresholds the tester's pass flag decides between 1 and 0. Reversed, equal,
    // single or non-numeric thresholds count as not set; those rows script a failing measure, so
    // wrongly accepting them would show as 0 instead of 100.
    const Case cases[] = {
        {"LoudnessMinThreshold=-30\nLoudnessMaxThreshold=-10\n", {-23.0, true}, 1},
        {"LoudnessMinThreshold=-30\nLoudnessMaxThreshold=-10\n", {-40.0, false}, 0},
        {"LoudnessMinThreshold=-30\nLoudnessMaxThreshold=-10\n", {minusInfinity, false}, 100},
        {"LoudnessMinThreshold=-30\nLoudnessMaxThreshold=-10\n", {0.0, false}, 100},  // nothing measured
        {"LoudnessFrameChecks=\n", {-23.0, true}, 100},                               // the shipped file: no thresholds
        {"LoudnessMinThreshold=-10\nLoudnessMaxThreshold=-30\n", {-23.0, false}, 100},
        {"LoudnessMinThreshold=-10\nLoudnessMaxThreshold=-10\n", {-23.0, false}, 100},
        {"LoudnessMinThreshold=-30\n", {-23.0, false}, 100},
        {"LoudnessMinThreshold=loud\nLoudnessMaxThreshold=-10\n", {-23.0, false}, 100},
    };
    for (const Case& c : cases) {
        // Each case gets a folder of its own, so no configuration from an earlier case can be
        // read.
        TempDir dir;
        WriteConfig(QAConfigPath(dir.path()), c.config);
        TesterScript script;
        script.loudness = c.loudness;
        VideoQARecord record;
        record.qaFolder = dir.path();
        record.runLoudness = 1;
        RecordingView view;
        EXPECT_EQ(RunVideoQATests(record, ScriptedTesterFactory(script), view).loudness, c.result)
            << c.config << c.loudness.loudness;
        EXPECT_EQ(view.events.size(), 3u);  // the test runs with its status either way
    }
}

TEST(VideoQATestsTest, AFileThatCannotBeOpenedOrATesterThatThrowsLeavesEveryResultNotRun)
{
    TempDir dir;
    LogCapture log;
    RecordingView view;
    const VideoQAResults unopened = RunVideoQATests(
        AllTestsRecord(dir.path()),
        [](const std::string&, std::atomic<int>&, const std::string&, const std::string&) { return nullptr; }, view);
    EXPECT_EQ(Six(unopened), std::vector<std::int32_t>(6, 100));
    // Without a tester the run gives up before the first StartProgress(), so the pop-up sees
    // nothing at all.
    EXPECT_TRUE(view.events.empty());
    EXPECT_EQ(log.lines().size(), 1u) << log.all();

    // Cleared so that the count below covers only the second run's line.
    log.clear();
    TesterScript script;
    // Loudness is the fourth test, so mono, phase and levels have already answered when it throws.
    // All six results still come back as 100: a run that breaks off gives no partial results.
    script.throwIn = "loudness";
    const VideoQAResults thrown = RunVideoQATests(AllTestsRecord(dir.path()), ScriptedTesterFactory(script), view);
    EXPECT_EQ(Six(thrown), std::vector<std::int32_t>(6, 100));
    EXPECT_EQ(log.lines().size(), 1u) << log.all();
    EXPECT_NE(log.all().find("scripted failure"), std::string::npos);
    EXPECT_EQ(view.events.back(), "stop");  // the throwing test's progress still ends
    EXPECT_EQ(script.released.size(), 2u);  // and its levels went back
}

TEST(VideoQATestsTest, TheListenerStoresOnlyThePercentTruncatedFromEveryCallback)
{
    Listener listener(QAProgressPercent);
    QAListener& base = listener;
    // Called through the base class, as ScriptedTester does it, so virtual dispatch has to reach
    // the listener's own override of each callback.
    void (QAListener::*const callbacks[])(float) = {
        &QAListener::LoudnessCallback, &QAListener::PhaseCallback,     &QAListener::LevelsCallback,
        &QAListener::MonoCallback,     &QAListener::FrameRateCallback, &QAListener::FieldDominanceCallback,
        &QAListener::PullDownCallback, &QAListener::DropFrameCallback, &QAListener::ChromaCallback,
        &QAListener::GamutCallback,    &QAListener::TearingCallback,   &QAListener::TransitionCallback,
    };
    int value = 1;
    for (auto callback : callbacks) {
        // Joining before the read makes the stored value visible here. Each callback gets its own
        // number, for example 1.99 stored as 1 and then 2.99 as 2, so one that stored nothing
        // would leave the previous value and fail.
        std::thread([&] { (base.*callback)(static_cast<float>(value) + 0.99f); }).join();
        EXPECT_EQ(QAProgressPercent.load(), value);
        ++value;
    }
    // Values are held within 0 to 100. NaN compares false with every bound, so it needs a case of
    // its own; it follows the 100, which shows that its 0 was really written.
    for (auto [percent, stored] : {std::pair{-3.0f, 0}, {250.0f, 100}, {std::nanf(""), 0}}) {
        base.MonoCallback(percent);
        EXPECT_EQ(QAProgressPercent.load(), stored) << percent;
    }
    // The two exception callbacks must leave the percent alone; it is still the 0 from the NaN
    // case.
    base.PixelFormatException();
    base.StreamSetupException("QATester: No video stream.");
    EXPECT_EQ(QAProgressPercent.load(), 0);
    // The percent is shared by the whole program, so it is put back to 0 for whatever test runs
    // next.
    QAProgressPercent = 0;
}

TEST(VideoQualityGateTest, BasicOnlyRunsNoTestAndTheAdvancedCheckCopiesTheResults)
{
    TempDir dir;
    VideoFileProperties properties;
    properties.width = 1920;
    properties.height = 1080;
    AgentSettings settings;
    settings.basic_video_qa = 1;
    settings.home_folder = dir.path();
    // All six tests are enabled from the start, so the first part shows that these flags alone
    // start nothing while the advanced check is off.
    settings.run_mono_test = settings.run_phase_test = settings.run_peak_test = 1;
    settings.run_loudness_test = settings.run_chromaLuma_test = settings.run_fieldDominance_test = 1;
    TesterScript script;
    script.chromaPass = false;

    RecordingHost basic;
    basic.script = &script;
    EXPECT_TRUE(VideoQualityGate(basic).Accept("/m/a.mp4", properties, settings));
    EXPECT_EQ(basic.calls, std::vector<std::string>({"hide import", "page"}));
    EXPECT_EQ(basic.shown.qaLevel, 0);
    // Three results that were never touched, at 100 each.
    EXPECT_EQ(basic.shown.monoResult + basic.shown.fieldDominanceResult + basic.shown.chromaLumaResult, 300);
    EXPECT_TRUE(script.calls.empty());

    // The same settings now differ in this one flag, and that alone adds the "tests" step between
    // hiding the import and showing the page.
    settings.advance_video_qa = 1;
    RecordingHost advanced;
    advanced.script = &script;
    EXPECT_TRUE(VideoQualityGate(advanced).Accept("/m/a.mp4", properties, settings));
    EXPECT_EQ(advanced.calls, std::vector<std::string>({"hide import", "tests", "page"}));
    EXPECT_EQ(advanced.shown.qaLevel, 1);
    // Chroma luma is 0 because the script fails it, loudness stays 100 without thresholds, and 2
    // is the progressive answer.
    EXPECT_EQ(std::vector<int>({advanced.shown.monoResult, advanced.shown.phaseResult, advanced.shown.peakResult,
                                advanced.shown.loudnessResult, advanced.shown.chromaLumaResult,
                                advanced.shown.fieldDominanceResult}),
              std::vector<int>({1, 1, 1, 100, 0, 2}));

    // Without the quality-check pop-up: level 1, six results not run, one log line.
    LogCapture log;
    RecordingHost noPopup;
    noPopup.popup = false;
    EXPECT_TRUE(VideoQualityGate(noPopup).Accept("/m/a.mp4", properties, settings));
    // The level tells that the advanced check was asked for, not that it ran.
    EXPECT_EQ(noPopup.shown.qaLevel, 1);
    EXPECT_EQ(noPopup.shown.monoResult + noPopup.shown.chromaLumaResult + noPopup.shown.fieldDominanceResult, 300);
    EXPECT_EQ(log.lines().size(), 1u) << log.all();
}

TEST(VideoQualityGateTest, AVideoMediaInfoCannotReadStillGetsARecordOfZerosAndThePage)
{
    TempDir dir;
    WriteFile(dir / "unreadable.mp4", "not a video at all");
    AgentSettings settings;
    settings.basic_video_qa = 1;
    RecordingHost host;
    EXPECT_TRUE(VideoQualityGate(host).Accept(dir / "unreadable.mp4", GetVideoFileProperties(dir / "unreadable.mp4"),
                                              settings));
    EXPECT_EQ(host.calls, std::vector<std::string>({"hide import", "page"}));
    // All four fields keep their zeros when nothing could be read from the file.
    EXPECT_EQ(host.shown.width + host.shown.height + host.shown.videoBitRate + host.shown.audioChannels, 0);
    // The name comes from the path and not from the media properties, so it is there even for an
    // unreadable file.
    EXPECT_EQ(host.shown.fileName, "unreadable");
}

TEST(VideoQualityGateTest, OnlyTheRejectButtonRefusesTheFile)
{
    // A page result of 0 refuses the file; 2 is accepted just like 1, so the gate must not test
    // for 1 alone.
    for (auto [pageResult, accepted] : {std::pair{1, true}, {0, false}, {2, true}}) {
        RecordingHost host;
        host.pageResult = pageResult;
        AgentSettings settings;
        EXPECT_EQ(VideoQualityGate(host).Accept("/m/a.mp4", VideoFileProperties{}, settings), accepted) << pageResult;
    }
}

TEST(VideoQAPageTest, TheAddressCarriesTheTwentyFiveParametersInOrderEachValueEncoded)
{
    ConnectionSettings connection;
    connection.protocol = "https";
    connection.host = "media.example";
    connection.port = "8443";
    VideoQARecord record;
    record.qaLevel = 1;
    record.videoBitRate = 5000;
    record.width = 1920;
    record.height = 1080;
    record.aspectRatio = "16:9";
    record.frameRateText = "29.97";
    record.audioChannels = 2;
    record.audioSamplingRate = 48000;
    record.audioBitDepth = 16;
    // Left as they are, the & would start a new parameter and the # would end the query, so this
    // value proves the encoding.
    record.codecId = "a&b#c";
    record.bitRateMode = "VBR";
    record.scanType = "Progressive";
    record.dropFrame = "drop_frame_flag=0";
    record.audioFormat = "AAC LC";
    record.monoResult = 1;
    record.fieldDominanceResult = 2;
    const std::string address = VideoQAPageAddress(connection, record);
    // Fields left unset still appear: the scan order is sent as an empty "aso=" and the four
    // results not set here as 100. A space becomes %20, not a plus sign.
    EXPECT_EQ(address,
              "https://media.example:8443/PLENK.WebApp.Public/Manager/Agent/VideoUpload/VideoQA2.aspx"
              "?videoQALevel=1&videoQAComplete=1&vbr=5000&vw=1920&vh=1080&var=16%3A9&vfr=29.97&aac=2&asr=48000"
              "&abd=16&uploadTypeID=0&vc=a%26b%23c&brm=VBR&sot=Progressive&aso=&df=drop_frame_flag%3D0&af=AAC%20LC"
              "&advanceAudioMono=1&advanceAudioPhase=100&advanceAudioPeak=100&advanceAudioLoudness=100"
              "&advanceChromaLuma=100&advanceFieldDom=2&top=20&left=20");
    const auto pairs = DecodePairs(address.substr(address.find('?') + 1));
    ASSERT_EQ(pairs.size(), 25u);
    // Counting from zero, this is the twelfth parameter; decoding it gives back the original text
    // with both special characters.
    EXPECT_EQ(pairs[11].first, "vc");
    EXPECT_EQ(pairs[11].second, "a&b#c");
    VideoQARecord named;
    named.fileName = "Clip One";
    EXPECT_EQ(ProcessedFileText(named), "Processed File: Clip One");
}

// A home folder without qatester.cfg: the tester module reads the one shipped
// beside it (and the library); the home's copy, once there, wins.
TEST(VideoQAProbeTest, TheSettingsShippedBesideTheLibraryServeAHomeWithoutItsOwn)
{
    TempDir dir;
    const std::string clip = MakeVideoClip(dir / "clip.mp4", "160x120", 2);
    const std::string install = dir / "install";
    const std::string home = dir / "home";
    std::filesystem::create_directories(install);
    std::filesystem::create_directories(home);
    // The module gets a folder of its own, so the test can put a different configuration beside it
    // without changing the one in the build folder.
    std::filesystem::copy_file(std::string(PLENK_QATESTER_FOLDER) + "/plenkqatester.so", install + "/plenkqatester.so");
    // Thresholds the clip (about -20 LKFS) misses: the loudness fails.
    WriteShippedConfig(install + "/qatester.cfg",
                       "QATesterSlateSeconds=0\nQATesterConsoleOutput=0\nLoudnessFrameChecks=50\n"
                       "LoudnessMinThreshold=-12\nLoudnessMaxThreshold=-5\n");
    VideoQARecord record;
    record.qaFolder = home;
    record.filePath = clip;
    record.runLoudness = 1;
    RecordingView view;
    // The home folder is still empty, so the copy beside the module applies: about -20 lies below
    // its minimum of -12, which gives 0.
    EXPECT_EQ(RunVideoQATests(record, QAProbeTesterFactory(install), view).loudness, 0);

    // The home's own copy sets no thresholds: not run.
    WriteShippedConfig(QAConfigPath(home), "QATesterSlateSeconds=0\nQATesterConsoleOutput=0\nLoudnessFrameChecks=50\n");
    // The failing thresholds are still beside the module, so 100 instead of 0 shows that the
    // home's copy replaces that file and is not merged with it.
    EXPECT_EQ(RunVideoQATests(record, QAProbeTesterFactory(install), view).loudness, 100);
}

// The quality library itself on a 2-second clip: its answers reach the record's results.
TEST(VideoQAProbeTest, TheQualityLibraryRunsEveryTestOnAnFfmpegClip)
{
    TempDir dir;
    const std::string clip = MakeVideoClip(dir / "clip.mp4", "160x120", 2);
    // These settings allow -40 to -5, so the clip's loudness of about -20 passes in the first run.
    WriteShippedConfig(QAConfigPath(dir.path()), kQuickProbeSettings);
    VideoQARecord record = AllTestsRecord(dir.path());
    record.filePath = clip;
    RecordingView view;
    const VideoQAResults results = RunVideoQATests(record, QAProbeTesterFactory(PLENK_QATESTER_FOLDER), view);
    // What the library decides about this clip is left open; the point is that each of these tests
    // ran, so 100 is not accepted.
    for (std::int32_t passOrFail : {results.mono, results.phase, results.chromaLuma})
        EXPECT_TRUE(passOrFail == 0 || passOrFail == 1) << passOrFail;
    EXPECT_EQ(results.peak, 1);      // every level between the shipped thresholds
    EXPECT_EQ(results.loudness, 1);  // about -20 LKFS lies inside
    EXPECT_EQ(results.fieldDominance, 2);
    // Six tests with start, status and stop each. Later runs append to the same view, so this
    // count holds only at this point.
    EXPECT_EQ(view.events.size(), 18u);

    // Thresholds the clip misses: the loudness fails.
    WriteShippedConfig(QAConfigPath(dir.path()),
                       "QATesterSlateSeconds=0\nQATesterConsoleOutput=0\nLoudnessFrameChecks=50\n"
                       "LoudnessMinThreshold=-12\nLoudnessMaxThreshold=-5\n");
    // A new record with only loudness enabled keeps the other five tests from running again.
    VideoQARecord loudness;
    loudness.qaFolder = dir.path();
    loudness.filePath = clip;
    loudness.runLoudness = 1;
    EXPECT_EQ(RunVideoQATests(loudness, QAProbeTesterFactory(PLENK_QATESTER_FOLDER), view).loudness, 0);

    // A video without sound: the library measures nothing, the loudness stays not run.
    const std::string silent = dir / "silent.mp4";
    int status = 0;
    RunCommand(
        "ffmpeg -nostdin -y -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v mpeg4 '" + silent + "' >/dev/null 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    loudness.filePath = silent;
    // The thresholds from -12 to -5 are still in force, so any measured value would give 0 or 1;
    // 100 means that nothing was measured.
    EXPECT_EQ(RunVideoQATests(loudness, QAProbeTesterFactory(PLENK_QATESTER_FOLDER), view).loudness, 100);

    // Without the tester module (or the library it links): not run, one log line.
    {
        // The inner block ends this capture before the next one is created, so each counts just
        // the line of its own run.
        LogCapture log;
        // The folder does not exist, so loading the module fails; the run reports that in the log
        // and returns normally instead of throwing.
        EXPECT_EQ(Six(RunVideoQATests(record, QAProbeTesterFactory(dir / "no-install"), view)),
                  std::vector<std::int32_t>(6, 100));
        ASSERT_EQ(log.lines().size(), 1u) << log.all();
        EXPECT_NE(log.all().find("the quality library could not be loaded"), std::string::npos) << log.all();
    }

    // A file the library cannot read: not run.
    LogCapture log;
    WriteFile(dir / "broken.mp4", "not a video");
    // The same record as before with all six tests enabled; only the path changes, so the
    // unreadable file is the reason for the six 100s.
    record.filePath = dir / "broken.mp4";
    EXPECT_EQ(Six(RunVideoQATests(record, QAProbeTesterFactory(PLENK_QATESTER_FOLDER), view)),
              std::vector<std::int32_t>(6, 100));
    EXPECT_EQ(log.lines().size(), 1u) << log.all();
}
