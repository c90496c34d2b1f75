/*
 * Exercises the layers that work beside the window's thread: the worker that lists added files,
 * the run that takes jobs one by one, and the call that starts a single encoder and watches a
 * cancel flag. A run is started once and then moved on by Tick, which the tests call in a loop in
 * place of the window's timer. What the run reports lands in a recording view, and the order of
 * those records is what most checks compare.
 */
#include "tests/support/PostedCalls.h"
#include "tests/support/TempDir.h"
#include "tests/tools/transcoder/TranscodeMedia.h"
#include "tools/transcoder/logic/EncoderProcess.h"
#include "tools/transcoder/logic/TranscodeFileAdder.h"
#include "tools/transcoder/logic/TranscodeRun.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace plenk;
using namespace plenk::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Records what a run shows.
class RecordingView final : public TranscodeProgressView {
public:
    void ShowJobState(int job, TranscodeJobState state) override { states.emplace_back(job, state); }
    void ShowJobStart(int job, int jobCount, const std::string& name) override
    {
        // The job index counts from 0 and the text from 1: job 0 of 3 is recorded as "1 of 3
        // tone0".
        starts.push_back(std::to_string(job + 1) + " of " + std::to_string(jobCount) + " " + name);
    }
    void ShowJobBar(int position) override { bar = position; }
    void ShowOverall(int percent) override { overall.push_back(percent); }
    void EndRun(bool cancelled) override
    {
        // The tick loop below watches this flag, so a run that never calls EndRun is noticed
        // there.
        ended = true;
        endedByCancel = cancelled;
    }

    std::vector<std::pair<int, TranscodeJobState>> states;
    std::vector<std::string> starts;
    std::vector<int> overall;
    int bar = 0;
    bool ended = false;
    bool endedByCancel = false;
};

// The jobs share one input and differ in their output: tone0.wav, tone1.wav and so on, none of
// which collides with tone.wav itself.
std::vector<TranscodeJob> WavJobs(const TempDir& dir, int count)
{
    MakeToneWav(dir / "tone.wav", 0.2);
    std::vector<TranscodeJob> jobs;
    for (int i = 0; i < count; ++i) {
        TranscodeJob job;
        job.name = "tone" + std::to_string(i);
        job.input = dir / "tone.wav";
        job.options = {"-f", "wav"};
        job.output = dir / (job.name + ".wav");
        jobs.push_back(job);
    }
    return jobs;
}

// The window's one-second timer, faster.
void TickUntilEnded(TranscodeRun& run, RecordingView& view)
{
    // 6000 rounds of 10 ms are about a minute. The bound turns a run that hangs into a failed test
    // instead of a test that never returns.
    for (int i = 0; i < 6000 && !view.ended; ++i) {
        std::this_thread::sleep_for(10ms);
        run.Tick();
    }
    ASSERT_TRUE(view.ended);
}

// pgrep -f looks at the whole command line, so this holds as long as -i and the input directly
// follow the program name. The path is put between single quotes and must not contain one.
bool EncoderRunningOn(const std::string& path)
{
    int status = -1;
    // "[f]fmpeg" finds the encoder and not the shell that runs pgrep.
    RunCommand("pgrep -f '[f]fmpeg -i " + path + "' >/dev/null", &status);
    return status == 0;
}

// The page's add worker: at most 100 paths, one listing at a time, the
// listings handed over only on the window's thread.
TEST(TranscodeFileAdderTest, ListsOnItsWorkerAndHandsOverOnTheWindowsThread)
{
    TempDir media;
    MakeToneWav(media / "a.wav", 0.1);
    WriteFile(media / "notes.txt", "text");
    // Keeps the calls posted by the worker until the test runs them, which makes the moment of
    // handing over visible.
    PostedCalls window;
    std::vector<std::vector<TranscodeFileListing>> handed;
    TranscodeFileAdder adder(window.Post(), [&](const std::vector<TranscodeFileListing>& listings) {
        EXPECT_FALSE(adder.IsRunning());  // a new add may start from here on
        handed.push_back(listings);
    });
    // An empty list starts no worker and is refused.
    EXPECT_FALSE(adder.Add({}, media.path()));

    // One path more than the limit. The same file a hundred times still gives a hundred listings:
    // duplicates are kept.
    std::vector<std::string> paths(kMaxPendingPaths, media / "a.wav");
    paths.push_back(media / "notes.txt");
    ASSERT_TRUE(adder.Add(paths, media.path()));
    // Refused, not queued: the first listing has not been handed over yet.
    EXPECT_FALSE(adder.Add({media / "a.wav"}, media.path()));
    ASSERT_TRUE(window.WaitFor(1));
    // The worker has posted its result, but nothing has run it, so the callback must not have been
    // called.
    EXPECT_TRUE(handed.empty());
    ASSERT_TRUE(window.RunUntil([&] { return !handed.empty(); }));
    ASSERT_EQ(handed[0].size(), std::size_t(kMaxPendingPaths));  // the 101st path is left out
    EXPECT_EQ(handed[0][0].row.name, "a");

    // Going while the worker runs: it is waited for, its result never delivered.
    auto early = std::make_unique<TranscodeFileAdder>([](std::function<void()>) {},
                                                      [](const std::vector<TranscodeFileListing>&) { FAIL(); });
    ASSERT_TRUE(early->Add({media / "a.wav"}, media.path()));
    early.reset();
}

}  // namespace

TEST(TranscodeRunTest, OverallPercentSteps)
{
    struct Case {
        int jobs;
        std::vector<int> expected;
    };
    // The step is rounded down before it is multiplied: with 7 jobs it is 100 / 7 = 14, so six
    // finished jobs show 84 and not 85. The last job goes straight to 100, whatever rounding has
    // lost.
    const Case cases[] = {
        {1, {100}},
        {3, {33, 66, 100}},
        {7, {14, 28, 42, 56, 70, 84, 100}},
        {100, {1, 2}},  // the first two of a hundred
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(OverallPercent(int(i) + 1, c.jobs), c.expected[i]) << c.jobs << " jobs, step " << i;
}

TEST(TranscodeRunTest, RunsJobsOneAfterTheOther)
{
    TempDir dir;
    std::vector<TranscodeJob> jobs = WavJobs(dir, 3);
    // The middle job fails on purpose, to show that the run goes on to the third.
    jobs[1].options = {"-acodec", "no_such_codec"};
    RecordingView view;
    TranscodeRun run(view, jobs, "/usr/bin/ffmpeg");
    run.Start();
    TickUntilEnded(run, view);
    EXPECT_FALSE(view.endedByCancel);
    EXPECT_EQ(view.starts, (std::vector<std::string>{"1 of 3 tone0", "2 of 3 tone1", "3 of 3 tone2"}));
    // A failed job counts as a step like a finished one, hence 66 after job 1.
    EXPECT_EQ(view.overall, (std::vector<int>{33, 66, 100}));
    using S = TranscodeJobState;
    // A job reaches its final state before the next one is shown as transcoding.
    EXPECT_EQ(view.states, (std::vector<std::pair<int, S>>{{0, S::Transcoding},
                                                           {0, S::Complete},
                                                           {1, S::Transcoding},
                                                           {1, S::Failed},
                                                           {2, S::Transcoding},
                                                           {2, S::Complete}}));
    EXPECT_EQ(run.Jobs()[1].state, S::Failed);
    EXPECT_TRUE(fs::exists(dir / "tone0.wav"));
    EXPECT_FALSE(fs::exists(dir / "tone1.wav"));
}

// The encoder never ends by itself on a pipe nobody writes: cancel ends it
// (after the grace period, with SIGKILL), and the later jobs never start.
TEST(TranscodeRunTest, CancelEndsTheEncoderAndCancelsLaterJobs)
{
    TempDir dir;
    std::vector<TranscodeJob> jobs = WavJobs(dir, 3);
    const std::string fifo = dir / "never-written.wav";
    // Opening a pipe for reading blocks until somebody opens it for writing, so the encoder hangs
    // on its input.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    jobs[0].input = fifo;
    RecordingView view;
    TranscodeRun run(view, jobs, "/usr/bin/ffmpeg");
    run.Start();
    // Waits up to about five seconds for the process to show up; a cancel before that would not
    // test ending a live encoder.
    for (int i = 0; i < 500 && !EncoderRunningOn(fifo); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(EncoderRunningOn(fifo));
    run.Tick();
    EXPECT_TRUE(run.JobRunning());
    run.Cancel();
    TickUntilEnded(run, view);
    EXPECT_TRUE(view.endedByCancel);
    EXPECT_FALSE(EncoderRunningOn(fifo));
    using S = TranscodeJobState;
    // The job that was under way ends as Failed; Cancelled is for jobs that had not begun.
    EXPECT_EQ(run.Jobs()[0].state, S::Failed);
    EXPECT_EQ(run.Jobs()[1].state, S::Cancelled);
    EXPECT_EQ(run.Jobs()[2].state, S::Cancelled);
    EXPECT_EQ(view.starts.size(), 1u);
    // The cancelled job does not count as a step, so the overall bar never moved.
    EXPECT_TRUE(view.overall.empty());
    EXPECT_FALSE(fs::exists(dir / "tone1.wav"));
}

TEST(TranscodeRunTest, CancelEndsARunningEncoderWithSigterm)
{
    std::atomic<bool> cancel{false};
    // RunEncoder blocks this thread, so the flag has to be raised from another one.
    std::thread canceller([&] {
        std::this_thread::sleep_for(500ms);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // -re makes ffmpeg read at playing speed, so 600 seconds of tone would take ten minutes, and
    // the null output writes no file. An early return can therefore only come from the cancel.
    const EncoderExit exit = RunEncoder(
        "/usr/bin/ffmpeg", {"-re", "-f", "lavfi", "-i", "sine=duration=600", "-f", "null", "-"}, cancel, {}, 60s);
    canceller.join();
    EXPECT_TRUE(exit.started);
    EXPECT_TRUE(exit.cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // SIGTERM did it, not the 60 s grace
}

TEST(TranscodeRunTest, AProgramThatCannotStartFailsItsJob)
{
    std::atomic<bool> cancel{false};
    EXPECT_FALSE(RunEncoder("/nonexistent/ffmpeg", {"-version"}, cancel).started);
    TempDir dir;
    std::vector<TranscodeJob> jobs = WavJobs(dir, 2);
    RecordingView view;
    TranscodeRun run(view, jobs, "/nonexistent/ffmpeg");
    run.Start();
    TickUntilEnded(run, view);
    EXPECT_EQ(run.Jobs()[0].state, TranscodeJobState::Failed);
    EXPECT_EQ(run.Jobs()[1].state, TranscodeJobState::Failed);  // the next job still ran
}

// Two files of one name from different folders into one default folder: the
// second output takes the next free name when its job starts.
TEST(TranscodeRunTest, SameOutputNameInOneRunGetsTheNextFreeName)
{
    TempDir dir;
    std::vector<TranscodeJob> jobs = WavJobs(dir, 2);
    // The free name has to be found when a job starts. At the time the run is built neither file
    // exists, and both jobs would settle on the same path.
    for (TranscodeJob& job : jobs) job.output = dir / "tone_WAV 16.wav";
    RecordingView view;
    TranscodeRun run(view, jobs, "/usr/bin/ffmpeg");
    run.Start();
    TickUntilEnded(run, view);
    EXPECT_EQ(run.Jobs()[0].state, TranscodeJobState::Complete);
    EXPECT_EQ(run.Jobs()[1].state, TranscodeJobState::Complete);
    EXPECT_EQ(run.Jobs()[0].outputPath, dir / "tone_WAV 16.wav");
    EXPECT_EQ(run.Jobs()[1].outputPath, dir / "tone_WAV 16(1).wav");
}
