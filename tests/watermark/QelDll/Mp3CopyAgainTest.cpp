// An MP3 copy whose mark does not read back: made once more only where the
// marked audio held the mark, with progress and a stop through every pass.
#include "tests/watermark/QelDll/JobProbe.h"
#include "watermark/QelDll/QelStatusText.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plenk::test;

namespace {

// The MP3 job's percent: the first copy fills it up to 80, its read-back up
// to 90, a copy made again up to 97 and its read-back up to 99.
constexpr std::uint32_t kFirstCopyEnd = 80;
constexpr std::uint32_t kFirstReadBackEnd = 90;
constexpr std::uint32_t kSecondCopyEnd = 97;

// `name`.mp3 in `dir`: what sox's synth arguments make, encoded by lame at 128 kbit/s.
std::string SynthMp3(const TempDir& dir, const std::string& name, const std::string& synth)
{
    const std::string wav = dir / (name + ".wav");
    const std::string mp3 = dir / (name + ".mp3");
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth " + synth);
    int status = -1;
    const std::string out = RunCommand("lame --quiet -b 128 " + Quote(wav) + " " + Quote(mp3) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return mp3;
}

// A pure tone has nothing in the marked band: no copy of it holds the mark.
std::string ToneMp3(const TempDir& dir) { return SynthMp3(dir, "tone", "40 sine 440 vol 0.5"); }
// White noise whose copy at 128 kbit/s loses the mark and is made again.
std::string NoiseMp3(const TempDir& dir) { return SynthMp3(dir, "noise", "40 whitenoise vol 0.3"); }

std::vector<std::uint32_t> Percents(const std::vector<JobMessage>& messages)
{
    std::vector<std::uint32_t> percents;
    for (const JobMessage& m : messages)
        if (m.message == WM_WATERMARK_PROGRESS) percents.push_back(m.wParam);
    return percents;
}

void ExpectRising(const std::vector<std::uint32_t>& percents)
{
    for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]) << "at message " << i;
}

}  // namespace

TEST(Mp3CopyAgain, ASourceWhoseMarkedAudioLacksTheMarkIsRefusedAfterOneCopy)
{
    TempDir dir;
    JobProbe probe;
    const JobMessage end = probe.Embed(ToneMp3(dir), dir / "out.mp3", QEL_KIND_MP3);
    EXPECT_EQ(end.message, WM_WATERMARK_ERROR);
    EXPECT_EQ(static_cast<int32_t>(end.wParam), QEL_STATUS_VERIFY_FAILED)
        << QelStatusText(static_cast<int32_t>(end.wParam));
    const auto percents = Percents(probe.Messages());
    ASSERT_FALSE(percents.empty());
    ExpectRising(percents);
    // The read-back of the one copy reported its way; no second copy began.
    EXPECT_GT(percents.back(), kFirstCopyEnd);
    EXPECT_LE(percents.back(), kFirstReadBackEnd);
    EXPECT_FALSE(FileExists(dir / "out.mp3"));
}

TEST(Mp3CopyAgain, ProgressRunsThroughTheCopyMadeAgainAndReaches100WithTheCopyInPlace)
{
    TempDir dir;
    JobProbe probe;
    const std::string out = dir / "out.mp3";
    bool placedAt100 = false;
    probe.onMessage = [&](const JobMessage& m) {
        if (m.message == WM_WATERMARK_PROGRESS && m.wParam == 100) placedAt100 = FileExists(out);
    };
    const JobMessage end = probe.Embed(NoiseMp3(dir), out, QEL_KIND_MP3);
    ASSERT_EQ(end.message, WM_WATERMARK_FINISHED) << QelStatusText(static_cast<int32_t>(end.wParam));
    const auto percents = Percents(probe.Messages());
    ExpectRising(percents);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100u);
    EXPECT_TRUE(placedAt100);
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](std::uint32_t p) {
        return p > kFirstReadBackEnd && p < 100;
    })) << "no progress from the copy made again";
    probe.onMessage = nullptr;
    EXPECT_EQ(probe.Detect(out, QEL_KIND_MP3), kPayload);
}

TEST(Mp3CopyAgain, AStopEndsTheReadBackAndTheCopyMadeAgain)
{
    TempDir dir;
    JobProbe probe;
    const std::string tone = ToneMp3(dir);
    const std::string noise = NoiseMp3(dir);
    struct Case {
        const char* what;
        std::string in;
        std::uint32_t stopAbove;  // the first percent above this asks for the stop
        double leastSize;         // the stopped output against the input's size
        double mostSize;
    };
    // A stop in a read-back leaves the whole copy it reads (the one made
    // again is at 320 kbit/s, 2.5 times the source's 128); a stop at the
    // start of the copy made again leaves little of it.
    const Case cases[] = {
        {"read-back of the tone's copy", tone, kFirstCopyEnd, 0.95, 1.05},
        {"copy of the noise made again", noise, kFirstReadBackEnd, 0.0, 0.5},
        {"read-back of the noise's second copy", noise, kSecondCopyEnd, 2.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t stoppedAt = 0;
        probe.onMessage = [&](const JobMessage& m) {
            if (m.message == WM_WATERMARK_PROGRESS && m.wParam > c.stopAbove && stoppedAt == 0) {
                stoppedAt = m.wParam;
                fnQel_SetRunStatus(-1);
            }
        };
        const std::string out = dir / "out.mp3";
        const JobMessage end = probe.Embed(c.in, out, QEL_KIND_MP3);
        EXPECT_EQ(end.message, WM_WATERMARK_FINISHED) << QelStatusText(static_cast<int32_t>(end.wParam));
        const auto percents = Percents(probe.Messages());
        ASSERT_FALSE(percents.empty());
        EXPECT_NE(stoppedAt, 0u);
        EXPECT_EQ(percents.back(), stoppedAt) << "progress went on after the stop";
        int16_t status = 0;
        fnQel_GetRunStatus(&status);
        EXPECT_EQ(status, -1);
        const double size = static_cast<double>(ReadFile(out).size()) / static_cast<double>(ReadFile(c.in).size());
        EXPECT_GE(size, c.leastSize);
        EXPECT_LE(size, c.mostSize);
    }
}
