// The media probe's life, with the real probe program: it keeps each check's
// limit itself, ends with the program that asked it however that ends, holds
// only its own descriptors, and one that ended or stopped before a file was
// handed to it fails no file.
#include "download/media/MediaStreamProbe.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/Spawn.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ProcScan.h"
#include "tests/support/TempDir.h"
#include "tests/support/VideoCorpus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <unistd.h>

namespace plenk {
namespace {

using namespace std::chrono_literals;
using test::ChildrenOf;
using test::DescriptorsOf;
using test::PollUntil;
using test::StatField;
using test::TempDir;

constexpr char kHoldVariable[] = "PLENK_MEDIA_PROBE_HOLD_CHECKS";
const std::string kAsker = std::string(PLENK_BINARY_DIR) + "/tests/probe_one_file";

// The child of `parent` that runs `program`; 0 when there is none.
pid_t ChildRunning(pid_t parent, const std::string& program)
{
    for (pid_t pid : ChildrenOf(parent)) {
        const std::vector<std::string> arguments = platform::ProcessArguments(pid);
        if (!arguments.empty() && arguments[0] == program) return pid;
    }
    return 0;
}

// The probe's check once it has stopped itself at the hold file.
pid_t StoppedCheckOf(pid_t probe)
{
    pid_t check = 0;
    PollUntil([&] {
        const std::vector<pid_t> children = ChildrenOf(probe);
        check = children.size() == 1 && StatField(children[0], 3) == "T" ? children[0] : 0;
        return check > 0;
    });
    return check;
}

bool Ended(pid_t pid) { return platform::ProcessStartTime(pid) == 0; }
bool Reaped(pid_t pid) { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }

class MediaProbeLife : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A probe of this test's own: the one a test before left is not asked.
        std::filesystem::create_symlink(MediaProbeBesideProgram(), probe);
        video = test::MakeRecipeVideo(test::VideoRecipes()[0], dir.path(), 0.3);
        kind = test::VideoRecipes()[0].kind;
        setenv(kHoldVariable, hold.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(kHoldVariable);
        std::filesystem::remove(hold);
    }

    MediaProbeResult Probe(std::chrono::milliseconds limit = 60s) { return ProbeMediaContent(probe, video, kind, limit); }
    pid_t RunningProbe() const { return ChildRunning(getpid(), probe); }
    void HoldChecks() const { std::ofstream(hold).put('1'); }
    void ReleaseChecks() const { std::filesystem::remove(hold); }

    TempDir dir;
    std::string probe = dir / "plenk-media-probe";
    const std::string hold = dir / "hold";
    std::string video, kind;
};

TEST_F(MediaProbeLife, OneThatEndedWhileIdleIsReplacedForTheNextFileAndIsReapedAtItsEnd)
{
    struct Case {
        const char* name;
        bool idleEnd;
    };
    for (const Case c : {Case{"killed", false}, Case{"its idle end", true}}) {
        SCOPED_TRACE(c.name);
        // A probe of its own, started with the idle time the case gives.
        probe = dir / (std::string("plenk-media-probe-") + (c.idleEnd ? "idle" : "killed"));
        std::filesystem::create_symlink(MediaProbeBesideProgram(), probe);
        if (c.idleEnd) setenv("PLENK_MEDIA_PROBE_IDLE_MS", "200", 1);
        // Its id is learnt while its first check is held, before it can end.
        HoldChecks();
        auto first = std::async(std::launch::async, [&] { return Probe(); });
        pid_t idle = 0;
        PollUntil([&] { return (idle = RunningProbe()) > 0; });
        unsetenv("PLENK_MEDIA_PROBE_IDLE_MS");
        ASSERT_GT(idle, 0);
        const pid_t check = StoppedCheckOf(idle);
        ASSERT_GT(check, 0);
        ReleaseChecks();
        kill(check, SIGCONT);
        ASSERT_EQ(first.get().outcome, MediaProbeOutcome::Media);
        if (!c.idleEnd) kill(idle, SIGKILL);
        EXPECT_TRUE(PollUntil([&] { return Reaped(idle); })) << "left a zombie";
        const MediaProbeResult next = Probe();
        EXPECT_EQ(next.outcome, MediaProbeOutcome::Media) << next.why;
    }
}

TEST_F(MediaProbeLife, TheProbeKillsACheckPastItsLimitItselfAndGoesOn)
{
    ASSERT_EQ(Probe().outcome, MediaProbeOutcome::Media);
    const pid_t running = RunningProbe();
    HoldChecks();
    const MediaProbeResult overdue = Probe(1s);
    EXPECT_EQ(overdue.outcome, MediaProbeOutcome::NotChecked);
    EXPECT_EQ(overdue.why, "did not end within 1 s and was stopped");
    EXPECT_EQ(RunningProbe(), running) << "the probe itself was ended";
    EXPECT_EQ(ChildrenOf(running), std::vector<pid_t>{}) << "the check still runs";
    ReleaseChecks();
    EXPECT_EQ(Probe().outcome, MediaProbeOutcome::Media);
    EXPECT_EQ(RunningProbe(), running);
}

// A kept probe that does not take the next file (stopped, as a debugger or a
// frozen cgroup stops it) fails nothing: it is killed and reaped, and a new
// probe checks the file. The limit puts the backstop a minute past the wait
// for the kept probe, so only a replaced probe can judge the file.
TEST_F(MediaProbeLife, AKeptProbeThatDoesNotTakeTheNextFileIsReplacedForIt)
{
    ASSERT_EQ(Probe().outcome, MediaProbeOutcome::Media);
    const pid_t stopped = RunningProbe();
    ASSERT_GT(stopped, 0);
    kill(stopped, SIGSTOP);
    ASSERT_TRUE(PollUntil([&] { return StatField(stopped, 3) == "T"; }));
    const MediaProbeResult next = Probe(60s);
    EXPECT_EQ(next.outcome, MediaProbeOutcome::Media) << next.why;
    EXPECT_TRUE(PollUntil([&] { return Reaped(stopped); })) << "the stopped probe was left, or left a zombie";
    const pid_t replacement = RunningProbe();
    EXPECT_GT(replacement, 0);
    EXPECT_NE(replacement, stopped);
}

// Only the file whose check the probe's end cut short fails; the check goes with it.
TEST_F(MediaProbeLife, AProbeKilledOrStoppedMidCheckFailsThatFileOnly)
{
    struct Case {
        const char* name;
        int signal;
        std::chrono::milliseconds limit;
        std::string why;
    };
    const Case cases[] = {
        {"killed", SIGKILL, 600s, "was ended by signal 9 (Killed)"},
        // Long enough for the probe to be stopped before its own limit ends the check.
        {"stopped", SIGSTOP, 10s, "did not end within 10 s and was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldChecks();
        auto asked = std::async(std::launch::async, [&] { return Probe(c.limit); });
        pid_t probeProcess = 0;
        PollUntil([&] { return (probeProcess = RunningProbe()) > 0; });
        const pid_t check = StoppedCheckOf(probeProcess);
        ASSERT_GT(check, 0);
        kill(probeProcess, c.signal);
        ASSERT_EQ(asked.wait_for(std::chrono::milliseconds(test::kHangGuardMs)), std::future_status::ready);
        const MediaProbeResult result = asked.get();
        EXPECT_EQ(result.outcome, MediaProbeOutcome::NotChecked);
        EXPECT_EQ(result.why, c.why);
        EXPECT_TRUE(PollUntil([&] { return Reaped(probeProcess) && Ended(check); }));
        ReleaseChecks();
        EXPECT_EQ(Probe().outcome, MediaProbeOutcome::Media);
    }
}

// However the program that asked ends (here: killed), the probe and a check
// that hangs end with it.
TEST_F(MediaProbeLife, TheProbeAndItsCheckEndWithTheProgramThatAsked)
{
    HoldChecks();
    platform::ChildStart start{{kAsker, probe, kind, video, "600000"}};
    start.output = platform::ChildStream::Null();
    const platform::StartedChild asker = platform::StartChild(start);
    ASSERT_GT(asker.pid, 0);
    const platform::ReapedChild askerEnd(asker.pid);
    pid_t probeProcess = 0;
    ASSERT_TRUE(PollUntil([&] { return (probeProcess = ChildRunning(asker.pid, probe)) > 0; }));
    const pid_t check = StoppedCheckOf(probeProcess);
    ASSERT_GT(check, 0);
    askerEnd.Signal(SIGKILL);
    const bool bothEnded = PollUntil([&] { return Ended(probeProcess) && Ended(check); });
    EXPECT_TRUE(bothEnded) << "the probe or its check outlived the program that asked";
    if (!bothEnded) {
        kill(probeProcess, SIGKILL);
        kill(check, SIGKILL);
    }
}

// The probe holds its socket and /dev/null, its check (stopped before it
// opens its file) /dev/null alone: none of the asking program's descriptors, and the check none of the
// socket, so that the probe's end is seen at once.
TEST_F(MediaProbeLife, TheProbeAndItsCheckHoldOnlyTheirOwnDescriptors)
{
    int leaked[2];
    ASSERT_EQ(pipe(leaked), 0);  // as the toolkit's: no close-on-exec
    HoldChecks();
    auto asked = std::async(std::launch::async, [&] { return Probe(); });
    pid_t probeProcess = 0;
    PollUntil([&] { return (probeProcess = RunningProbe()) > 0; });
    const pid_t check = StoppedCheckOf(probeProcess);
    ASSERT_GT(check, 0);
    const std::map<int, std::string> probeHolds = DescriptorsOf(probeProcess);
    const std::map<int, std::string> checkHolds = DescriptorsOf(check);
    close(leaked[0]);
    close(leaked[1]);
    kill(check, SIGKILL);
    asked.wait();

    ASSERT_GE(probeHolds.size(), 3u);
    EXPECT_TRUE(probeHolds.at(0).starts_with("socket:")) << probeHolds.at(0);
    EXPECT_EQ(probeHolds.at(1), probeHolds.at(0));
    EXPECT_EQ(probeHolds.at(2), "/dev/null");
    for (const auto& [fd, target] : probeHolds) {
        if (fd > 2) {
            EXPECT_EQ(target, "anon_inode:[pidfd]") << "the probe holds " << fd;
        }
    }
    for (const auto& [fd, target] : checkHolds) EXPECT_EQ(target, "/dev/null") << "the check holds " << fd;
}

}  // namespace
}  // namespace plenk
