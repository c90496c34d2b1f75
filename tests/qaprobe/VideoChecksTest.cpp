// The video checks end to end on clips made by ffmpeg, each test writing its
// own qatester.cfg: no slate and FrameChecks covering the clip.
#include "qaprobe/QATester.h"
#include "tests/qaprobe/MediaFixtures.h"
#include "tests/qaprobe/RecordingListener.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plenk::test {
namespace {

// Every video check's FrameChecks set to `frames`, no slate.
std::string Config(const TempDir& dir, int frames, const std::string& more = "")
{
    // The first of two entries with the same key wins, so `more` can add settings but cannot
    // override the slate or the frame counts written here.
    std::string lines = "QATesterSlateSeconds=0\n";
    for (const char* key : {"Chroma", "Gamut", "Field", "FrameRate", "PullDown", "Tearing", "Transition"})
        lines += std::string(key) + "FrameChecks=" + std::to_string(frames) + "\n";
    return WriteConfig(dir, lines + more);
}

// One second (25 frames) of a lavfi source, lossless.
std::string Clip(const TempDir& dir, const std::string& name, const std::string& source, const std::string& more = "")
{
    // A source without options needs "=" before its first one, a source that already has some
    // needs ":". So "testsrc2" becomes "testsrc2=size=64x48:..." and "color=c=gray" becomes
    // "color=c=gray:size=64x48:...".
    const std::string options =
        (source.find('=') == std::string::npos ? "=" : ":") + std::string("size=64x48:rate=25:duration=1");
    return Ffmpeg(dir, name, "-f lavfi -i '" + source + options + "' " + more + " -c:v ffv1");
}

// True while no sample has been measured: the first one would pull a maximum up from INT_MIN and a
// minimum down from INT_MAX.
bool Starting(const QA_ChromaLevel& c)
{
    return c.maxR == INT_MIN && c.minR == INT_MAX && c.maxG == INT_MIN && c.minG == INT_MAX && c.maxB == INT_MIN &&
           c.minB == INT_MAX && c.maxY == INT_MIN && c.minY == INT_MAX;
}

TEST(Chroma, BlackFailsGreyPassesAndABrightSpotFailsBothBounds)
{
    TempDir dir;
    const std::string config = Config(dir, 25);
    const std::string black = Clip(dir, "black.mkv", "color=c=black");
    const std::string grey = Clip(dir, "grey.mkv", "color=c=gray");
    // One pixel of Y 255 at (5, 7), chroma left at 128.
    const std::string spot =
        Clip(dir, "spot.mkv", "color=c=gray", "-vf \"geq=lum='if(eq(X,5)*eq(Y,7),255,p(X,Y))':cb=128:cr=128\"");

    const std::string log = dir / "qatester.log";
    RecordingListener listener;
    QATester blackTester(black.c_str(), &listener, config.c_str(), log.c_str());
    const QA_ChromaLevel dark = blackTester.checkChroma();
    EXPECT_FALSE(dark.pass);  // 0 is not above ChromaRGBMin 0
    EXPECT_EQ(dark.minR, 0);
    EXPECT_EQ(dark.maxB, 0);
    // Black in limited range is Y 16, which converts to RGB 0. The lower Y bound of 0 is therefore
    // met, and the failure comes from RGB alone.
    EXPECT_EQ(dark.minY, 16);
    EXPECT_EQ(Lines(log).back().substr(11), "QAChroma: Test Complete.");
    // Progress is expected once less than the 25 frames asked for.
    EXPECT_EQ(listener.progress.size(), 24u);

    QATester greyTester(grey.c_str(), nullptr, config.c_str(), "");
    const QA_ChromaLevel middle = greyTester.checkChroma();
    EXPECT_TRUE(middle.pass);
    // A uniform picture has a single RGB value, so both extremes coincide.
    EXPECT_EQ(middle.maxR, middle.minR);

    QATester spotTester(spot.c_str(), nullptr, config.c_str(), "");
    const QA_ChromaLevel bright = spotTester.checkChroma();
    EXPECT_FALSE(bright.pass);
    // Y 255 with neutral chroma gives (255 - 16) * 255 / 219 = 278.3, hence 278. The extremes must
    // be taken before any clamping to 255, or a picture this bright would look legal.
    EXPECT_EQ(bright.maxR, 278);
    EXPECT_EQ(bright.maxG, 278);
    EXPECT_EQ(bright.maxB, 278);
    EXPECT_EQ(bright.maxY, 255);
    // Passes once only the Y bound stands in the way, and not with it.
    const std::string loose = Config(dir, 25, "ChromaRGBMax=300\n");
    // 278 is now below the RGB bound, but Y 255 is not below a Y bound of 255. Bounds are
    // exclusive, so it takes 256 to let the spot through.
    EXPECT_FALSE(QATester(spot.c_str(), nullptr, loose.c_str(), "").checkChroma().pass);
    const std::string looser = Config(dir, 25, "ChromaRGBMax=300\nChromaYMax=256\n");
    EXPECT_TRUE(QATester(spot.c_str(), nullptr, looser.c_str(), "").checkChroma().pass);
}

TEST(Chroma, LumaExtremesAgreeWithSignalstats)
{
    TempDir dir;
    const std::string media = Clip(dir, "pattern.mkv", "testsrc2", "-pix_fmt yuv420p");
    const std::string config = Config(dir, 25);
    QATester tester(media.c_str(), nullptr, config.c_str(), "");
    const QA_ChromaLevel levels = tester.checkChroma();
    // signalstats serves as an independent reference. ffprobe prints one "YMIN,YMAX" line per
    // picture, and the loop reduces these to the extremes over the whole clip, which is what the
    // check reports.
    std::istringstream frames(RunCommand("ffprobe -v error -f lavfi -i \"movie='" + media +
                                         "',signalstats\" -show_entries "
                                         "frame_tags=lavfi.signalstats.YMIN,lavfi.signalstats.YMAX -of csv=p=0"));
    int yMin = INT_MAX, yMax = INT_MIN, count = 0;
    for (std::string line; std::getline(frames, line);) {
        int low = 0, high = 0;
        if (std::sscanf(line.c_str(), "%d,%d", &low, &high) != 2) continue;
        yMin = std::min(yMin, low);
        yMax = std::max(yMax, high);
        ++count;
    }
    // Proves that a pair was read for every picture; without it, an ffprobe failure would leave
    // the starting values in the comparison below.
    ASSERT_EQ(count, 25);
    EXPECT_EQ(levels.minY, yMin);
    EXPECT_EQ(levels.maxY, yMax);
}

TEST(ChromaAndGamut, FailWhenNoFrameDecodes)
{
    TempDir dir;
    // The header of an H.264 file with every byte of its pictures cleared.
    const std::string whole =
        Ffmpeg(dir, "whole.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264");
    std::string bytes = ReadFile(whole);
    // The pictures start in the first cluster; the container header and the codec setup lie before
    // it and stay intact.
    const size_t cluster = bytes.find("\x1f\x43\xb6\x75");
    ASSERT_NE(cluster, std::string::npos);
    // The file keeps its length, and the first 32 bytes from the start of the cluster survive. It
    // therefore still opens as a video file whose pictures hold nothing but zeros.
    std::fill(bytes.begin() + static_cast<long>(cluster) + 32, bytes.end(), '\0');
    const std::string broken = dir / "broken.mkv";
    WriteFile(broken, bytes);
    const std::string config = Config(dir, 25);
    QATester tester(broken.c_str(), nullptr, config.c_str(), "");
    const QA_ChromaLevel chroma = tester.checkChroma();
    // Untouched extremes would satisfy any bound, since INT_MIN is below each maximum and INT_MAX
    // above each minimum. The check has to fail explicitly when it has measured nothing.
    EXPECT_TRUE(Starting(chroma));
    EXPECT_FALSE(chroma.pass);
    const QA_GamutLevel gamut = tester.checkGamut();
    EXPECT_EQ(gamut.maxR, INT_MIN);
    EXPECT_FALSE(gamut.pass);
}

TEST(Gamut, BoundsOnRgbOnly)
{
    TempDir dir;
    const std::string spot =
        Clip(dir, "spot.mkv", "color=c=gray", "-vf \"geq=lum='if(eq(X,5)*eq(Y,7),255,p(X,Y))':cb=128:cr=128\"");
    const std::string grey = Clip(dir, "grey.mkv", "color=c=gray");
    const std::string log = dir / "qatester.log";
    const std::string config = Config(dir, 25);
    QATester spotTester(spot.c_str(), nullptr, config.c_str(), log.c_str());
    const QA_GamutLevel bright = spotTester.checkGamut();
    EXPECT_FALSE(bright.pass);
    EXPECT_EQ(bright.maxR, 278);
    EXPECT_EQ(Lines(log).back().substr(11), "QAGamut: Test Complete.");
    // 279 is just above the measured 278. The spot's Y of 255 plays no part here, unlike in the
    // chroma check.
    const std::string loose = Config(dir, 25, "GamutMax=279\n");
    EXPECT_TRUE(QATester(spot.c_str(), nullptr, loose.c_str(), "").checkGamut().pass);
    EXPECT_TRUE(QATester(grey.c_str(), nullptr, config.c_str(), "").checkGamut().pass);
}

// The majority of ffprobe's per-picture flags, as the check decides.
std::pair<QA_FrameType, QA_FieldType> ProbedDominance(const std::string& media)
{
    // Prints one line per picture with the interlaced flag and the top-field-first flag, each 0 or
    // 1, so summing them counts the pictures that carry each flag.
    std::istringstream probe(
        RunCommand("ffprobe -v error -show_entries frame=interlaced_frame,top_field_first "
                   "-of csv=p=0 '" +
                   media + "'"));
    int pictures = 0, interlaced = 0, top = 0;
    for (std::string line; std::getline(probe, line);) {
        int i = 0, t = 0;
        if (std::sscanf(line.c_str(), "%d,%d", &i, &t) != 2) continue;
        ++pictures;
        interlaced += i;
        top += t;
    }
    // Without a parsed picture both enumerators are value-initialised to zero.
    if (pictures == 0) return {};
    // All pictures have to agree. Of 50 pictures, 50 interlaced give Interlaced, 0 give
    // Progressive, and 49 give Unknown.
    const QA_FrameType frames = interlaced == pictures ? QA_FrameType::Interlaced
                                : interlaced == 0      ? QA_FrameType::Progressive
                                                       : QA_FrameType::Unknown;
    // The field order is looked at only for interlaced material, so top-field flags on progressive
    // pictures are ignored.
    if (frames != QA_FrameType::Interlaced) return {frames, QA_FieldType::Unknown};
    return {frames, top == pictures ? QA_FieldType::Upper : top == 0 ? QA_FieldType::Lower : QA_FieldType::Unknown};
}

TEST(FieldDominance, InterlacedFieldOrdersAndProgressiveAgreeWithFfprobe)
{
    TempDir dir;
    const std::string config = Config(dir, 40);
    // The picture content is the same in all three clips; only the encoder options that mark
    // interlacing and field order differ. What is tested is thus the reading of the flags and not
    // an analysis of motion. At 2 seconds each clip has 50 pictures, enough for the 40 asked for.
    const std::string source = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v mpeg2video ";
    const struct {
        std::string media;
        QA_FrameType frames;
        QA_FieldType fields;
    } cases[] = {
        {Ffmpeg(dir, "top.mpg", source + "-flags +ilme+ildct -top 1"), QA_FrameType::Interlaced, QA_FieldType::Upper},
        {Ffmpeg(dir, "bottom.mpg", source + "-flags +ilme+ildct -top 0"), QA_FrameType::Interlaced,
         QA_FieldType::Lower},
        {Ffmpeg(dir, "progressive.mpg", source), QA_FrameType::Progressive, QA_FieldType::Unknown},
    };
    for (const auto& c : cases) {
        RecordingListener listener;
        QATester tester(c.media.c_str(), &listener, config.c_str(), "");
        const auto result = tester.checkFieldDominance();
        EXPECT_EQ(result.first, c.frames) << c.media;
        EXPECT_EQ(result.second, c.fields) << c.media;
        // The table states the intended answer and ffprobe confirms that the file really carries
        // it, so an encoder that ignored its options would show up here.
        EXPECT_EQ(result, ProbedDominance(c.media)) << c.media;
        EXPECT_FALSE(listener.progress.empty());
    }
}

TEST(FrameRate, DeclaredRatesMatchFromTimeZeroAndVariableTimesDoNot)
{
    TempDir dir;
    const std::string config = Config(dir, 40);
    const struct {
        std::string media;
        float declared;
        bool match;
    } cases[] = {
        {Ffmpeg(dir, "ntsc.nut", "-f lavfi -i testsrc2=size=64x48:rate=30000/1001:duration=2 -c:v ffv1"), 29.97f, true},
        {Ffmpeg(dir, "pal.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v ffv1"), 25.0f, true},
        // Six of every ten pictures kept at their times: declared 25, presented 15.
        {Ffmpeg(dir, "variable.mkv",
                "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 -vf \"select='lt(mod(n\\,10)\\,6)'\" "
                "-vsync vfr -c:v ffv1"),
         25.0f, false},
    };
    for (const auto& c : cases) {
        QATester tester(c.media.c_str(), nullptr, config.c_str(), "");
        const QA_FrameRate rate = tester.checkFrameRate();
        // The comparison is exact. 30000/1001 is 29.97003, which differs from 29.97f even in
        // single precision, so the reported rate has to be a rounded one.
        EXPECT_EQ(rate.declaredRate, c.declared) << c.media;
        EXPECT_EQ(rate.match != 0, c.match) << c.media << " measured " << rate.measuredRate;
        // For the variable clip only the mismatch is required; the measured value is shown in the
        // failure message but not fixed.
        if (c.match) {
            EXPECT_EQ(rate.measuredRate, c.declared) << c.media;
        }
    }
}

// Grey with strong temporal noise: every field differs from every other.
// 4:4:4, so that no chroma sample is shared by the rows of both fields.
const char* kNoise = "color=c=gray:size=64x48:rate=24:duration=3,format=yuv444p,noise=alls=60:allf=t";

TEST(PullDown, ProgressiveNoiseIsTwoTwo)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "noise.mkv", std::string("-f lavfi -i '") + kNoise + "' -c:v ffv1");
    // 3 seconds at 24 pictures per second give 72, so 70 stays within the clip.
    const std::string config = Config(dir, 70);
    QATester tester(media.c_str(), nullptr, config.c_str(), "");
    const QA_PullDown result = tester.checkFramePullDown();
    // State 2 is expected wherever a cadence was measured, while a check that failed reports state
    // 0. The cadence field then separates 2:2 from 3:2 material.
    EXPECT_EQ(result.state, 2);
    EXPECT_EQ(result.cadence, 2);
    EXPECT_FLOAT_EQ(result.ratio, 1.0f);
    EXPECT_TRUE(result.pass);
}

TEST(PullDown, TelecinedNoiseIsThreeTwoAtTheGroupPhaseOfItsRepeats)
{
    TempDir dir;
    // Telecine turns four pictures into five, so 72 become 90. The longest trim of 4 leaves 86,
    // still enough for the 85 that are measured.
    const std::string noise = Ffmpeg(dir, "noise.mkv", std::string("-f lavfi -i '") + kNoise + "' -c:v ffv1");
    // 72 pictures give 90 telecined ones; 85 of them measured after any trim.
    const std::string config = Config(dir, 85);
    // From the start the groups are (A A) (B B) (B C) (C D) (D D): the even
    // field repeats between the second and third picture, the odd field
    // between the fourth and fifth. Trimming 1 to 4 pictures shifts the
    // groups off that phase and no group is counted.
    for (int trim = 0; trim <= 4; ++trim) {
        // setpts restarts the time at zero after the trim, so the clips differ in the phase of
        // their groups and in length, but not in their first timestamp.
        const std::string media =
            Ffmpeg(dir, "telecine" + std::to_string(trim) + ".mkv",
                   "-i '" + noise + "' -vf 'telecine=pattern=23,trim=start_frame=" + std::to_string(trim) +
                       ",setpts=PTS-STARTPTS' -c:v ffv1");
        QATester tester(media.c_str(), nullptr, config.c_str(), "");
        const QA_PullDown result = tester.checkFramePullDown();
        EXPECT_EQ(result.state, 2) << trim;
        EXPECT_EQ(result.cadence, 3) << trim;
        // The state and the cadence are found at every phase; the verdict depends on whether the
        // groups line up with the start of the clip.
        EXPECT_EQ(result.pass, trim == 0) << trim << " ratio " << result.ratio;
        if (trim == 0) {
            EXPECT_FLOAT_EQ(result.ratio, 1.0f);
        }
    }
}

TEST(Tearing, SteadyPicturePassesNoiseFailsOneFrameFails)
{
    TempDir dir;
    const std::string config = Config(dir, 25);
    const std::string steady = Clip(dir, "steady.mkv", "color=c=gray");
    // The noise changes with every picture, so neighbouring pictures differ across the whole area.
    const std::string noise = Clip(dir, "noise.mkv", "color=c=gray", "-vf noise=alls=60:allf=t");
    // Exactly one picture, which leaves the check without a second one to compare it with.
    const std::string single =
        Ffmpeg(dir, "single.mkv", "-f lavfi -i color=c=gray:size=64x48:rate=25 -frames:v 1 -c:v ffv1");
    const std::string log = dir / "qatester.log";
    QATester steadyTester(steady.c_str(), nullptr, config.c_str(), log.c_str());
    EXPECT_TRUE(steadyTester.checkTearing());
    EXPECT_EQ(Lines(log).back().substr(11), "QATearing: Test Complete.");
    EXPECT_FALSE(QATester(noise.c_str(), nullptr, config.c_str(), "").checkTearing());
    // Nothing compared is no pass.
    const std::string one = Config(dir, 1);
    EXPECT_FALSE(QATester(single.c_str(), nullptr, one.c_str(), "").checkTearing());
}

TEST(Transitions, CutsBetweenFourLightsAreTheCutsScdetFinds)
{
    TempDir dir;
    // Four lights of 5 pictures each (20 pictures, 0.8 s).
    std::string inputs;
    for (const char* light : {"0x282828", "0xC8C8C8", "0x3C3C3C", "0xDCDCDC"})
        inputs += std::string("-f lavfi -i color=c=") + light + ":size=64x48:rate=25:duration=0.2 ";
    // Four parts joined end to end have three joins, and each join is a cut between a dark and a
    // light grey.
    const std::string cuts = Ffmpeg(dir, "cuts.mkv", inputs + "-filter_complex '[0][1][2][3]concat=n=4:v=1' -c:v ffv1");
    const std::string steady = Clip(dir, "steady.mkv", "color=c=gray");
    const std::string config = Config(dir, 20);
    // scdet reports its finds as log messages on stderr. The command therefore keeps ffmpeg's
    // normal log level and redirects stderr, and the null output discards the pictures.
    const std::string scenes = RunCommand("ffmpeg -nostdin -i '" + cuts + "' -vf scdet -f null - 2>&1");
    int found = 0;
    for (size_t at = scenes.find("lavfi.scd.time"); at != std::string::npos; at = scenes.find("lavfi.scd.time", at + 1))
        ++found;
    // Pins the reference itself first. If ffmpeg printed nothing, `found` would be 0 and the
    // comparison with the check would no longer say anything about cuts.
    EXPECT_EQ(found, 3);
    RecordingListener listener;
    QATester tester(cuts.c_str(), &listener, config.c_str(), "");
    EXPECT_EQ(tester.checkVideoTransitions(), found);
    EXPECT_FALSE(listener.progress.empty());
    // A picture that never changes gives 0, which is distinct from the -1 of a failed check.
    EXPECT_EQ(QATester(steady.c_str(), nullptr, config.c_str(), "").checkVideoTransitions(), 0);
}

TEST(Timecode, ReadsTheVideoAndFailsWithout)
{
    TempDir dir;
    const std::string clip = Clip(dir, "clip.mkv", "testsrc2");
    const std::string tone = Ffmpeg(dir, "tone.wav", "-f lavfi -i sine=d=1");
    const std::string log = dir / "qatester.log";
    RecordingListener listener;
    QATester tester(clip.c_str(), &listener, "", log.c_str());
    EXPECT_TRUE(tester.checkTimecode());
    EXPECT_EQ(Lines(log).back().substr(11), "QATransition: Stopping Test...");
    // Sound alone gives the check no video to read, so the result is false.
    EXPECT_FALSE(QATester(tone.c_str(), nullptr, "", "").checkTimecode());
}

// Every video check on one file; a line of results.
std::string AllChecks(const std::string& media, const std::string& config)
{
    // A single tester runs all the checks one after another, so each check must leave it usable
    // for the next.
    QATester tester(media.c_str(), nullptr, config.c_str(), "");
    const QA_ChromaLevel chroma = tester.checkChroma();
    const QA_GamutLevel gamut = tester.checkGamut();
    const auto field = tester.checkFieldDominance();
    const QA_FrameRate rate = tester.checkFrameRate();
    const QA_PullDown pullDown = tester.checkFramePullDown();
    std::ostringstream line;
    // The last three checks run inside this expression, in the order written, because C++17
    // evaluates the operands of << from left to right. Callers search the line for pieces such as
    // "pulldown 2" and "timecode 1", so the labels and their order matter.
    line << "chroma " << chroma.pass << " " << chroma.maxY << " gamut " << gamut.pass << " field " << int(field.first)
         << " rate " << rate.match << " " << rate.declaredRate << " pulldown " << pullDown.state << " tearing "
         << tester.checkTearing() << " transitions " << tester.checkVideoTransitions() << " timecode "
         << tester.checkTimecode();
    return line.str();
}

TEST(VideoChecks, BadInputGivesResultsNotCrashes)
{
    TempDir dir;
    const std::string config = Config(dir, 100);
    // Pictures that stop decoding half-way: the header promises 6 s (100
    // frames asked for), the second half of the file is cleared.
    const std::string whole =
        Ffmpeg(dir, "whole.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=6 -c:v mpeg2video -g 10");
    std::string bytes = ReadFile(whole);
    // Everything up to the middle stays as ffmpeg wrote it, so the file opens and its first
    // pictures decode before the data turns to zeros.
    std::fill(bytes.begin() + static_cast<long>(bytes.size() / 2), bytes.end(), '\0');
    const std::string halved = dir / "halved.mkv";
    WriteFile(halved, bytes);
    const std::string partial = AllChecks(halved, config);
    // That number is INT_MIN, the starting value of maxY. Its absence shows that at least one
    // picture was measured before decoding stopped.
    EXPECT_EQ(partial.find("-2147483648"), std::string::npos) << partial;
    // The pictures that did decode must be enough for a pull-down result; state 0 would mean the
    // check had given up.
    EXPECT_NE(partial.find("pulldown 2"), std::string::npos) << partial;

    // Three rows of 63 pixels in 4:2:0: an empty first row of regions, odd
    // chroma sizes and rows no multiple of the converter's vector width.
    const std::string low = Ffmpeg(dir, "low.mkv",
                                   "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 "
                                   "-vf format=yuv444p,crop=63:3:0:20,format=yuv420p -c:v ffv1");
    const std::string lowConfig = Config(dir, 25);
    QATester lowTester(low.c_str(), nullptr, lowConfig.c_str(), "");
    EXPECT_NE(lowTester.checkChroma().maxY, INT_MIN);
    // Timecode is the last item on the line, so finding it shows that all the checks before it
    // returned. Their individual results are left open.
    EXPECT_NE(AllChecks(low, lowConfig).find("timecode 1"), std::string::npos);

    // A raw picture stream without duration or timing: nothing to measure.
    const std::string untimed =
        Ffmpeg(dir, "untimed.mjpeg", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v mjpeg -f mjpeg");
    // The chroma maximum is still its starting value and the checks report 0 for what they could
    // not measure. The declared rate of 25 is present without a match, and reading the timecode
    // still succeeds.
    EXPECT_EQ(AllChecks(untimed, config),
              "chroma 0 -2147483648 gamut 0 field 0 rate 0 25 pulldown 0 tearing 0 transitions 0 timecode 1");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLimitAddressSpace = false;  // the sanitizers reserve terabytes of it
#else
constexpr bool kLimitAddressSpace = true;
#endif

// Six MJPEG pictures of 16000 x 16000 (one 384 MB picture each, in a 9 MB
// file) through the pull-down and tearing checks, in a child process limited
// to 3 GiB of address space: both give their failure result and say why in
// the log, without an abort, and the child stays small.
TEST(VideoChecks, PicturesTooLargeToMeasureAreRefusedInBoundedMemory)
{
    TempDir dir;
    // The picture is encoded once and then looped into six packets by stream copy, which avoids
    // encoding it again for each frame.
    const std::string picture = Ffmpeg(
        dir, "huge.jpg", "-f lavfi -i 'color=c=gray:size=16000x16000,format=yuvj420p' -frames:v 1 -c:v mjpeg -q:v 31");
    const std::string media =
        Ffmpeg(dir, "huge.avi", "-loop 1 -framerate 25 -i '" + picture + "' -frames:v 6 -c:v copy");
    const std::string config =
        WriteConfig(dir, "QATesterSlateSeconds=0\nPullDownFrameChecks=5\nTearingFrameChecks=5\n");
    const std::string log = dir / "qatester.log";

    // The address space limit cannot be lifted again by an ordinary process, and the peak memory
    // figure covers a whole process. Running the checks in a child keeps both away from the other
    // tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Anything thrown ends the child with an abort, not in the test's own handler.
        [&]() noexcept {
            const rlimit limit{3ull << 30, 3ull << 30};
            // Set before the tester exists, so that everything it allocates counts against the
            // limit.
            if (kLimitAddressSpace) setrlimit(RLIMIT_AS, &limit);
            QATester tester(media.c_str(), nullptr, config.c_str(), log.c_str());
            const QA_PullDown pullDown = tester.checkFramePullDown();
            const bool tearing = tester.checkTearing();
            // _exit skips destructors and exit handlers. The child holds copies of the parent's
            // objects, among them the TempDir whose files the parent still has to read. The exit
            // status carries the verdict back: 0 only if both checks gave their failure result.
            _exit(pullDown.state == 0 && !pullDown.pass && !tearing ? 0 : 1);
        }();
    }
    int status = 0;
    rusage usage{};
    // wait4 also returns the resource usage of this one child, which waitpid would not.
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    // The exit status below is meaningful only after a normal exit, so an end by signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a check did not give its failure result";
    // Linux gives ru_maxrss in KiB, so the limit is 512 MiB. One picture takes 16000 * 16000 * 1.5
    // = 384 million bytes, about 366 MiB. There is room for one decoded picture but not for two,
    // so the checks must refuse before they keep or convert any.
    EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "KiB at the most";
    const std::vector<std::string> lines = Lines(log);
    for (const char* prefix : {"QAPulldown", "QATearing"}) {
        const std::string refusal = std::string(prefix) + ": Pictures of 16000x16000 are too large to measure";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(refusal) != std::string::npos;
        })) << refusal;
    }
}

TEST(VideoChecks, VisualisationWithoutADisplayRunsHeadless)
{
    TempDir dir;
    // Both display systems have to be hidden. The change applies to the whole process and is not
    // undone, so tests that run later in it have no display either.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string clip = Clip(dir, "clip.mkv", "testsrc2");
    const std::string plain = Config(dir, 25);
    const std::string visual = Config(dir, 25, "QATesterVisual=1\n");
    EXPECT_EQ(AllChecks(clip, visual), AllChecks(clip, plain));
}

}  // namespace
}  // namespace plenk::test
