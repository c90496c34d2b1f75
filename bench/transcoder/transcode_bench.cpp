// A run of three transcode jobs through the progress window's run (one job
// at a time, the one-second poll between jobs) against the same three
// argument vectors run by ffmpeg back to back.
//
//   transcode_bench [clip seconds, 60] [rounds, 1]
//
// Clips are 1080p, made by ffmpeg's test source; the preset is the shipped
// H.264 preset. Prints their time over ours (1 = no cost of our own).
#include "bench/common/SideBySide.h"
#include "platform/process/CommandOutput.h"
#include "platform/process/ProgramFolder.h"
#include "tools/transcoder/logic/TranscodeCommand.h"
#include "tools/transcoder/logic/TranscodeRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace plenk;
namespace fs = std::filesystem;

namespace {

// Makes one clip, copies it twice and builds three jobs that share one option list, then times
// those jobs in two ways. One side drives a TranscodeRun by hand: Start, then a Tick each second
// until the view hears that the run has ended. The other runs the encoder for each job in turn and
// waits for it to exit. Both write the same output paths, so these are cleared before each timing,
// and a failure on either side sets one shared flag, read after the last round.
const std::string kEncoder = "/usr/bin/ffmpeg";

// Takes the window's place: the run reports to it, and the loop in main reads the two flags.
// Reports that would only draw something are dropped.
class SilentView final : public TranscodeProgressView {
public:
    void ShowJobState(int, TranscodeJobState state) override
    {
        // Stays set once a job has failed, so a later good job cannot hide it.
        if (state == TranscodeJobState::Failed) failed = true;
    }
    void ShowJobStart(int, int, const std::string&) override {}
    void ShowJobBar(int) override {}
    void ShowOverall(int) override {}
    void EndRun(bool) override { ended = true; }
    bool ended = false;
    bool failed = false;
};

bool Run(const std::vector<std::string>& argv)
{
    // Blocks until the program ends, with a limit of two hours; only status 0 counts as success.
    return platform::RunCommandOutput(argv, std::chrono::hours(2)).status == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    const fs::path dir = fs::temp_directory_path() / ("transcode-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string duration = std::to_string(seconds);
    std::printf("making a %d s 1080p clip...\n", seconds);
    if (!Run({kEncoder, "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=" + duration,
              "-f", "lavfi", "-i", "sine=f=440:duration=" + duration, "-c:v", "mpeg2video", "-q:v", "3", "-c:a",
              "pcm_s16le", "-shortest", (dir / "clip0.mov").string()})) {
        std::fprintf(stderr, "cannot make the clip\n");
        return 1;
    }
    fs::copy_file(dir / "clip0.mov", dir / "clip1.mov");
    fs::copy_file(dir / "clip0.mov", dir / "clip2.mov");

    const auto formats = ReadTranscoderPresets(platform::ProgramFolder() + "/TranscoderPresets.xml");
    // The size is tested first, so formats[2] is never read from a shorter list.
    if (formats.size() < 3 || formats[2].presets.empty()) {
        std::fprintf(stderr, "no shipped presets beside the program\n");
        return 1;
    }
    const TranscodePreset& preset = formats[2].presets[0];
    const std::vector<std::string> options = BuildTranscodeOptions(preset, ControlsForPreset(preset));
    std::vector<TranscodeJob> jobs;
    for (int i = 0; i < 3; ++i) {
        TranscodeJob job;
        job.name = "clip" + std::to_string(i);
        job.input = (dir / (job.name + ".mov")).string();
        job.options = options;
        job.output = (dir / (job.name + "_out.mp4")).string();
        jobs.push_back(job);
    }
    // Runs before the clock starts. Removing a file that does not exist is no error, so the first
    // round passes as well.
    const auto clearOutputs = [&] {
        for (const TranscodeJob& job : jobs) fs::remove(job.output);
    };

    bool failed = false;
    const auto ours = [&] {
        clearOutputs();
        return bench::Seconds([&] {
            SilentView view;
            TranscodeRun run(view, jobs, kEncoder);
            run.Start();
            while (!view.ended) {
                // This sleep is part of our measured time: a job that ends 0.3 s after one Tick is
                // noticed 0.7 s later, at the next.
                std::this_thread::sleep_for(std::chrono::seconds(1));  // the window's poll
                run.Tick();
            }
            // The view lives for one round, so its flag is carried out here before it is
            // destroyed.
            failed = failed || view.failed;
        });
    };
    const auto theirs = [&] {
        clearOutputs();
        return bench::Seconds([&] {
            for (const TranscodeJob& job : jobs) {
                std::vector<std::string> argv{kEncoder};
                for (const std::string& a : TranscodeArguments(job.input, job.options, job.output)) argv.push_back(a);
                // Run stands on the left so that the job runs even after an earlier failure; with
                // the flag first, || would skip it and shorten the time.
                failed = !Run(argv) || failed;
            }
        });
    };
    const bench::SideBySide runs = bench::Alternate(rounds, ours, theirs);
    // Comes before the check on failed, so the clips go in both cases.
    fs::remove_all(dir);
    if (failed) {
        std::fprintf(stderr, "a job failed\n");
        return 1;
    }
    const auto ours_ = bench::SpreadOf(runs.ours), theirs_ = bench::SpreadOf(runs.theirs);
    std::printf("three %d s 1080p clips, shipped H.264 preset: ours %.1f s, ffmpeg back to back %.1f s (medians)\n",
                seconds, ours_.median, theirs_.median);
    // Above 1 means ours was faster: 30 s for ffmpeg against 31.5 s for ours gives 0.95.
    std::printf("ratio (theirs / ours): %s\n",
                bench::SpreadText(bench::SpreadOf(bench::Ratios(runs)), runs.ours.size()).c_str());
    return 0;
}
