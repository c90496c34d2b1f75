/*
 * Runs transcode jobs through the real encoder on small media made in a temporary folder, then
 * inspects the results with ffprobe. A job is put together from a preset and a set of controls,
 * which give its options and its pass count, and the run call returns when the job has ended. The
 * runner stores the path it really wrote in job.outputPath; that can differ from the wished
 * job.output, so the checks probe outputPath. The last test runs no job: it covers how the encoder
 * program is looked up.
 */
#include "tests/support/TempDir.h"
#include "tests/tools/transcoder/TranscodeMedia.h"
#include "tools/transcoder/logic/TranscodeCommand.h"
#include "tools/transcoder/logic/TranscodeJobRunner.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

const std::string kEncoder = "/usr/bin/ffmpeg";

// Options and pass count come from the same preset and controls, so the two cannot disagree. The
// output is a wish: the runner takes another name when that file already exists.
TranscodeJob JobFor(const std::string& input, const TranscodePreset& preset, const std::string& output,
                    TranscodeControls controls)
{
    TranscodeJob job;
    job.name = fs::path(input).stem().string();
    job.input = input;
    job.options = BuildTranscodeOptions(preset, controls);
    job.twoPass = UsesTwoPasses(preset, controls);
    job.output = output;
    return job;
}

TranscodeJob JobFor(const std::string& input, const TranscodePreset& preset, const std::string& output)
{
    // Controls just as the preset sets them, as if the user had changed nothing.
    return JobFor(input, preset, output, ControlsForPreset(preset));
}

const TranscodePreset& ShippedPreset(int format, int preset)
{
    // Read once and kept until the program ends, so the returned reference outlives the call. Both
    // indexes count from 0, and at() throws on a bad one instead of reading past the list.
    static const std::vector<TranscodeFormat> formats = ReadTranscoderPresets(ShippedPresetsPath());
    return formats.at(format).presets.at(preset);
}

TranscodeJobState RunJob(TranscodeJob& job)
{
    // Never set, so a Failed state comes from the job itself and not from a cancel.
    std::atomic<bool> cancel{false};
    return RunTranscodeJob(kEncoder, job, cancel);
}

}  // namespace

TEST(TranscodeJobTest, Mp3PresetGivesMp3At128kbps)
{
    TempDir dir;
    MakeToneWav(dir / "song.wav");
    TranscodePreset preset;
    preset.title = "MP3 128 kbps";
    preset.values[PresetOptionIndex("f")] = "mp3";
    preset.values[PresetOptionIndex("ab")] = "128kb";
    // An empty trellis value would add a bare -trellis switch; "NA" keeps the option out.
    preset.values[PresetOptionIndex("trellis")] = "NA";
    TranscodeJob job = JobFor(dir / "song.wav", preset, dir / "song_MP3 128.mp3");
    ASSERT_EQ(RunJob(job), TranscodeJobState::Complete);
    EXPECT_EQ(job.outputPath, dir / "song_MP3 128.mp3");
    EXPECT_EQ(ProbeStream(job.outputPath, "audio", "codec_name"), "mp3");
    EXPECT_EQ(ProbeStream(job.outputPath, "audio", "bit_rate"), "128000");
}

// Each shipped preset converts a 2 s clip with exit status 0 into a file ffprobe can read.
TEST(TranscodeJobTest, EveryShippedPresetConvertsAClip)
{
    TempDir dir;
    MakeClip(dir / "clip.mov");
    const auto formats = ReadTranscoderPresets(ShippedPresetsPath());
    ASSERT_EQ(formats.size(), 3u);
    for (std::size_t f = 0; f < formats.size(); ++f) {
        for (std::size_t p = 0; p < formats[f].presets.size(); ++p) {
            const TranscodePreset& preset = formats[f].presets[p];
            // The empty first argument means no default folder, so the output goes beside the
            // clip. The input's folder has to bring its own trailing slash.
            const std::string output = TranscodeOutputPath("", dir.path() + "/", "clip", PresetNameTag(preset.title),
                                                           OutputExtension(int(f), int(p)));
            TranscodeJob job = JobFor(dir / "clip.mov", preset, output);
            EXPECT_EQ(RunJob(job), TranscodeJobState::Complete) << preset.title;
            EXPECT_GT(fs::file_size(job.outputPath), 0u) << preset.title;
            // Audio is the stream that audio-only and video presets have in common.
            EXPECT_FALSE(ProbeStream(job.outputPath, "audio", "codec_name").empty()) << preset.title;
        }
    }
}

TEST(TranscodeJobTest, DeinterlaceGivesProgressiveVideo)
{
    TempDir dir;
    MakeClip(dir / "interlaced.mkv", 1.0, true);
    // Without a source that really is interlaced, "progressive" at the end would prove nothing.
    ASSERT_EQ(ProbeStream(dir / "interlaced.mkv", "video", "field_order"), "tt");
    TranscodeControls controls = ControlsForPreset(ShippedPreset(2, 0));
    controls.deinterlace = true;
    TranscodeJob job = JobFor(dir / "interlaced.mkv", ShippedPreset(2, 0), dir / "out.mp4", controls);
    ASSERT_EQ(RunJob(job), TranscodeJobState::Complete);
    EXPECT_EQ(ProbeStream(job.outputPath, "video", "field_order"), "progressive");
}

TEST(TranscodeJobTest, TwoPassesAndLoudnessNormalisation)
{
    TempDir dir;
    MakeClip(dir / "clip.mov");
    TranscodeControls controls = ControlsForPreset(ShippedPreset(2, 1));
    controls.twoPass = true;
    controls.normalize = true;
    TranscodeJob job = JobFor(dir / "clip.mov", ShippedPreset(2, 1), dir / "clip.mp4", controls);
    // Ticking the box is not enough: an audio-only preset would still get one pass.
    ASSERT_TRUE(job.twoPass);
    std::mutex mutex;
    std::string output;
    std::atomic<bool> cancel{false};
    const auto state = RunTranscodeJob(kEncoder, job, cancel, [&](const std::string& text) {
        // The lock allows the sink to be called from a thread other than the test's.
        std::lock_guard lock(mutex);
        output += text;
    });
    EXPECT_EQ(state, TranscodeJobState::Complete) << output;
    EXPECT_NE(output.find("Output #0"), std::string::npos);  // both passes' output reached the sink
    EXPECT_EQ(ProbeStream(job.outputPath, "video", "codec_name"), "mpeg4");
    EXPECT_EQ(dir.path(), fs::path(job.outputPath).parent_path().string());
    // The two entries are clip.mov and clip.mp4; a pass log left in the folder would make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);  // no pass log beside
}

// A preset the encoder rejects, or a source gone before the run: Failed, nothing left behind.
TEST(TranscodeJobTest, FailedJobsLeaveNoOutput)
{
    TempDir dir;
    MakeToneWav(dir / "song.wav");
    // A copy, because the shipped list is const and shared between the tests.
    TranscodePreset bad = ShippedPreset(0, 2);
    bad.values[PresetOptionIndex("acodec")] = "no_such_codec";
    TranscodeJob rejected = JobFor(dir / "song.wav", bad, dir / "song_MP3 128.mp3");
    EXPECT_EQ(RunJob(rejected), TranscodeJobState::Failed);
    TranscodeJob missing = JobFor(dir / "gone.wav", ShippedPreset(0, 2), dir / "gone_MP3 128.mp3");
    EXPECT_EQ(RunJob(missing), TranscodeJobState::Failed);
    // The encoder creates the output, then fails: the file it began is removed.
    TranscodePreset halfWay = ShippedPreset(0, 2);
    TranscodeControls controls = ControlsForPreset(halfWay);
    // No sample rate is chosen here, so the -ar 7 appended below does not compete with one from
    // the preset.
    controls.choiceIndex[int(TranscodeChoice::SampleRate)] = -1;
    TranscodeJob broken = JobFor(dir / "song.wav", halfWay, dir / "song_MP3 128.mp3", controls);
    broken.options.insert(broken.options.end(), {"-ar", "7"});
    EXPECT_EQ(RunJob(broken), TranscodeJobState::Failed);
    // The one entry is song.wav: none of the three failed jobs left a file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(TranscodeJobTest, AwkwardNamesConvertAndExistingOutputsStay)
{
    TempDir dir;
    // Blanks, both kinds of quote and a semicolon would break the name apart if it reached a shell
    // unquoted. The job completes only if the encoder gets the path as one whole argument.
    const std::string input = dir / "it's a \"song\"; rm -rf x.wav";
    MakeToneWav(dir / "plain.wav");
    fs::rename(dir / "plain.wav", input);
    const std::string wished = dir / "it's a \"song\"; rm -rf x_MP3 128.mp3";
    WriteFile(wished, "not to be replaced");
    TranscodeJob job = JobFor(input, ShippedPreset(0, 2), wished);
    ASSERT_EQ(RunJob(job), TranscodeJobState::Complete);
    // The counter goes between the name and the extension, so the file type stays recognisable.
    EXPECT_EQ(job.outputPath, dir / "it's a \"song\"; rm -rf x_MP3 128(1).mp3");
    EXPECT_EQ(ReadFile(wished), "not to be replaced");
    EXPECT_EQ(ProbeStream(job.outputPath, "audio", "codec_name"), "mp3");
}

TEST(TranscodeJobTest, BundledEncoderFirstElseTheSystemOne)
{
    TempDir dir;
    EXPECT_EQ(FindEncoderProgram(dir.path()), "/usr/bin/ffmpeg");
    WriteFile(dir / "ffmpeg", "#!/bin/sh\n");
    EXPECT_EQ(FindEncoderProgram(dir.path()), "/usr/bin/ffmpeg");  // not executable
    // The same file now wins: being there was not enough, it also has to be executable.
    chmod((dir / "ffmpeg").c_str(), 0755);
    EXPECT_EQ(FindEncoderProgram(dir.path()), dir / "ffmpeg");
    EXPECT_EQ(FindEncoderProgram(""), "/usr/bin/ffmpeg");
}
