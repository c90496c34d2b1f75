// The audio checks end to end on media made by ffmpeg and sox.
#include "qaprobe/KFWrap.h"
#include "qaprobe/PhaseSearch.h"
#include "qaprobe/QATester.h"
#include "tests/qaprobe/MediaFixtures.h"
#include "tests/qaprobe/RecordingListener.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace plenk::test {
namespace {

// No slate, and enough measurements for the whole file.
const std::string kWholeFile =
    "QATesterSlateSeconds=0\nLevelFrameChecks=1000000\nMonoFrameChecks=1000000\nPhaseFrameChecks=1000000\n"
    "LoudnessFrameChecks=1000000\n";

// `sox <inputs> <dir/name> <effects>`; returns the path.
std::string Sox(const TempDir& dir, const std::string& name, const std::string& inputs, const std::string& effects = "")
{
    const std::string path = dir / name;
    Tool("sox " + inputs + " '" + path + "' " + effects);
    return path;
}

// A 16-bit stereo file of `seconds` with the given channel expressions.
std::string Stereo(const TempDir& dir, const std::string& name, const std::string& channels, int rate = 48000,
                   const std::string& codec = "pcm_s16le", int seconds = 5)
{
    // The codec goes into the command unquoted and last before the output, so a caller can append
    // encoder options to it, as "flac -sample_fmt s32" does below. A | in the channel expressions
    // separates the channels.
    return Ffmpeg(dir, name,
                  "-f lavfi -i aevalsrc='" + channels + "':s=" + std::to_string(rate) +
                      ":d=" + std::to_string(seconds) + " -c:a " + codec);
}

// A 1 kHz sine as an ffmpeg expression. Nine fixed decimals keep small amplitudes out of exponent
// notation, and the text for an amplitude up to 1 takes 29 of the 64 characters.
std::string Sine(double amplitude)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9f*sin(1000*2*PI*t)", amplitude);
    return text;
}

// Runs the level check and owns its answer for the length of a test. The record may be null, when
// the check had nothing to measure or was stopped.
struct Levels {
    explicit Levels(QATester& tester) : record(tester.checkAudioLevels()) {}
    ~Levels()
    {
        if (!record) return;
        // The inner array goes first, since its pointer is read from the record that the next line
        // releases.
        QATester::release(reinterpret_cast<void**>(&record->levels));
        QATester::release(reinterpret_cast<void**>(&record));
    }
    QA_AudioLevels* record;
};

TEST(AudioLevels, FullScaleSinePassesAndSilenceFails)
{
    TempDir dir;
    const std::string media = Stereo(dir, "sine.wav", Sine(1.0) + "|0");
    const std::string config = WriteConfig(dir, kWholeFile);
    QATester tester(media.c_str(), nullptr, config.c_str(), "");
    Levels levels(tester);
    ASSERT_NE(levels.record, nullptr);
    ASSERT_EQ(levels.record->count, 2u);
    // The sine reaches 32767: 20 log10(32767) - 98.0906.
    EXPECT_NEAR(levels.record->levels[0].peakLevel, -7.78, 0.01);
    EXPECT_TRUE(levels.record->levels[0].pass);
    // Silence is reported as exactly 0, which is a higher number than the -7.78 of the full-scale
    // sine. The pass flag, not the size of the number, tells the two apart.
    EXPECT_EQ(levels.record->levels[1].peakLevel, 0.0f);
    EXPECT_EQ(levels.record->levels[1].lowLevel, 0.0f);
    EXPECT_FALSE(levels.record->levels[1].pass);
}

TEST(AudioLevels, UnsignedEightBitSilenceIsSilence)
{
    TempDir dir;
    // Unsigned 8-bit audio keeps silence at the value 128, so a reader that took the bytes as they
    // are would measure a loud signal here. The -D turns off dither, which could otherwise stir
    // the samples.
    const std::string media = Sox(dir, "silence8.wav", "-D -n -r 8000 -c 1 -e unsigned -b 8", "trim 0 2");
    const std::string config = WriteConfig(dir, kWholeFile);
    QATester tester(media.c_str(), nullptr, config.c_str(), "");
    Levels levels(tester);
    ASSERT_NE(levels.record, nullptr);
    ASSERT_EQ(levels.record->count, 1u);
    EXPECT_EQ(levels.record->levels[0].peakLevel, 0.0f);
    EXPECT_FALSE(levels.record->levels[0].pass);
}

TEST(AudioLevels, ThreeStreamsOfTwoChannelsInStreamThenChannelOrder)
{
    TempDir dir;
    // Channel j of stream i at 2^-(2i + j) of full scale: 6.02 dB a step.
    std::string inputs;
    // The amplitudes are 1 and 1/2 in the first stream, 1/4 and 1/8 in the second, 1/16 and 1/32
    // in the third, so a channel reported in the wrong place shows up by its level.
    for (int i = 0; i < 3; ++i)
        inputs += "-f lavfi -i aevalsrc='" + Sine(std::ldexp(1.0, -2 * i)) + "|" + Sine(std::ldexp(1.0, -2 * i - 1)) +
                  "':s=48000:d=3 ";
    // Each input is mapped by hand, because ffmpeg would otherwise choose a single audio stream
    // for the output.
    const std::string media = Ffmpeg(dir, "six.mka", inputs + "-map 0 -map 1 -map 2 -c:a pcm_s16le");
    const std::string config = WriteConfig(dir, kWholeFile);
    QATester tester(media.c_str(), nullptr, config.c_str(), "");
    Levels levels(tester);
    ASSERT_NE(levels.record, nullptr);
    EXPECT_EQ(levels.record->streamSetup, QA_StreamSetup::ThreeStreamsTwoChannels);
    ASSERT_EQ(levels.record->count, 6u);
    for (int k = 0; k < 6; ++k) {
        const QA_ChannelLevel& item = levels.record->levels[k];
        EXPECT_EQ(item.streamIndex, k / 2);
        EXPECT_EQ(item.channelIndex, k % 2);
        // Here k is 2i + j. The last channel, k = 5, is expected at -7.78 - 30.10 = -37.88, and
        // even that level still passes.
        EXPECT_NEAR(item.peakLevel, -7.78 - 6.0206 * k, 0.02) << k;
        EXPECT_TRUE(item.pass);
    }
}

// Two independent full-scale noise channels, one channel copied, and the
// copy made one sample late.
struct NoiseFiles {
    explicit NoiseFiles(const TempDir& dir)
    {
        const std::string one = Sox(dir, "n1.wav", "-n -r 48000 -c 1 -b 16", "synth 4 whitenoise");
        const std::string two = Sox(dir, "n2.wav", "-n -r 48000 -c 1 -b 16", "synth 4 whitenoise");
        independent = Sox(dir, "independent.wav", "-M '" + one + "' '" + two + "'");
        copied = Sox(dir, "copied.wav", "-M '" + one + "' '" + one + "'");
        // The S makes adelay count in samples instead of milliseconds. The first channel is held
        // back by one sample and the second by none.
        late = Ffmpeg(dir, "late.wav", "-i '" + copied + "' -af 'adelay=1S|0' -c:a pcm_s16le");
        // 300 samples are 6.25 ms at 48 kHz, enough to fail the phase check, while the one-sample
        // delay above passes it.
        late300 = Ffmpeg(dir, "late300.wav", "-i '" + copied + "' -af 'adelay=300S|0' -c:a pcm_s16le");
    }
    std::string independent, copied, late, late300;
};

TEST(Mono, CopiesAreMonoAndIndependentChannelsAreNot)
{
    TempDir dir;
    const NoiseFiles files(dir);
    // With the shipped 1% of full scale, about 2% of the pairs of two
    // independent full-scale noises count as similar, which is above the
    // shipped 1% count threshold; a tenth of it tells them apart.
    const std::string config =
        WriteConfig(dir, "QATesterSlateSeconds=0\nMonoFrameChecks=100\nMonoSingleSampleThreshold=0.001\n");
    // The cases refer to the path strings inside files, which therefore has to outlive them.
    const struct {
        const std::string& media;
        bool notMono;
    } cases[] = {{files.copied, false}, {files.late, false}, {files.independent, true}};
    // Neighbouring samples of white noise have nothing in common, so the late copy can only count
    // as mono if the check allows for a small shift between the channels.
    for (const auto& c : cases) {
        RecordingListener listener;
        QATester tester(c.media.c_str(), &listener, config.c_str(), "");
        // checkMono answers true when the channels differ, so the copied files expect false.
        EXPECT_EQ(tester.checkMono(), c.notMono) << c.media;
        EXPECT_FALSE(listener.progress.empty());
    }
}

TEST(Phase, DelayAboveTheThresholdFails)
{
    TempDir dir;
    const NoiseFiles files(dir);
    const std::string config = WriteConfig(dir, kWholeFile);
    // The sense is the other way round from checkMono: true is the good answer, channels in phase.
    const struct {
        const std::string& media;
        bool inPhase;
    } cases[] = {{files.copied, true}, {files.late, true}, {files.late300, false}};
    for (const auto& c : cases) {
        QATester tester(c.media.c_str(), nullptr, config.c_str(), "");
        EXPECT_EQ(tester.checkAudioPhase(), c.inPhase) << c.media;
    }
}

// The average best offset over every block the phase check reads, by the
// plain search in 64-bit arithmetic.
double AveragePlainOffset(const std::string& media)
{
    KFWrap reader(media);
    // Video is discarded before buffering starts, as only the first audio stream is read here.
    reader.discardVideo(true);
    reader.startBuffering();
    KFAudioStream* stream = reader.getAudioStream(0);
    double total = 0;
    int blocks = 0;
    for (;;) {
        const KFAudioSample chunk = stream->getNextSample();
        // A chunk without samples marks the end of the stream. It leaves the loop before the block
        // is counted.
        if (chunk.sampleCount == 0) break;
        // The two channels come as samples of their own, so three samples are freed in each round:
        // both channels and the chunk they were taken from.
        const KFAudioSample a = stream->getSampleChannel(chunk, 0);
        const KFAudioSample b = stream->getSampleChannel(chunk, 1);
        total += qaprobe::PlainBestPhaseOffset(a, b);
        ++blocks;
        KFWrap::freeSample(a);
        KFWrap::freeSample(b);
        KFWrap::freeSample(chunk);
    }
    reader.stopBuffering();
    // A stream without any block gives 0 instead of a division by zero.
    return blocks ? total / blocks : 0;
}

TEST(Phase, FullScale32BitChannelsGiveThe64BitResult)
{
    TempDir dir;
    // Square waves of period 600 in opposite phase at full scale: aligned,
    // every difference is about 2^32 (which wraps to almost nothing in 32-bit
    // arithmetic); 300 samples apart they meet.
    const std::string square = "if(lt(mod(n\\,600)\\,300)\\,1\\,-1)";
    // The expression's commas carry a backslash so that ffmpeg does not read them as the end of
    // the filter. With n=1024 a block spans more than one period of 600 samples, enough to show
    // the 300-sample shift.
    const std::string media = Ffmpeg(
        dir, "square32.mka", "-f lavfi -i aevalsrc='" + square + "|-" + square + "':s=48000:d=3:n=1024 -c:a pcm_s32le");
    const double average = AveragePlainOffset(media);
    // The fixture has to lie beyond the 200-sample limit. Differences that wrapped in 32 bits
    // would make the aligned position look best, an offset near 0, and the check would then
    // wrongly call the channels in phase.
    EXPECT_GT(average, 200.0);
    const std::string config = WriteConfig(dir, kWholeFile);
    QATester tester(media.c_str(), nullptr, config.c_str(), "");
    // The check has to decide as the plain search does: in phase only while the average offset
    // stays below 200.
    EXPECT_EQ(tester.checkAudioPhase(), 200 > average);
}

// Every chunk a stream hands out, checked against the size bound; the
// samples of all of them in order.
std::vector<std::uint8_t> BoundedChunks(const std::string& media)
{
    KFWrap reader(media);
    reader.discardVideo(true);
    reader.startBuffering();
    KFAudioStream* stream = reader.getAudioStream(0);
    std::vector<std::uint8_t> all;
    for (;;) {
        const KFAudioSample chunk = stream->getNextSample();
        if (chunk.sampleCount == 0) break;
        // sampleCount covers both channels together, so one stereo sample frame counts as two and
        // the product is the full size of the chunk in bytes.
        const int bytes = chunk.sampleCount * chunk.bytesPerSample;
        EXPECT_LE(bytes, KFAudioStream::kMaxChunkBytes) << media;
        // An odd count would cut a left and right pair in two, and the next chunk would start with
        // the wrong channel.
        EXPECT_EQ(chunk.sampleCount % 2, 0) << media << ": chunks hold whole sample frames";
        // The bytes are copied out here because the chunk is freed right after.
        all.insert(all.end(), chunk.data, chunk.data + bytes);
        KFWrap::freeSample(chunk);
    }
    reader.stopBuffering();
    return all;
}

// 60 s of stereo noise, the second channel a copy `delay` samples late, in
// PCM packets of 1,024 and of 480,000 samples: large decoder frames come in
// bounded chunks of the same samples and give the phase check the same answer.
TEST(Phase, LargeDecoderFramesComeInBoundedChunksWithTheSameAnswer)
{
    TempDir dir;
    const std::string config = WriteConfig(dir, kWholeFile);
    for (const auto& [delay, inPhase] : {std::pair{0, true}, std::pair{300, false}}) {
        const std::string tag = std::to_string(delay);
        const std::string late = "[0]asplit[a][b];[b]adelay=" + tag + "S[c];[a][c]join=inputs=2:channel_layout=stereo";
        // The noise is generated once and written to a file, and both packet sizes are cut from
        // that file. Generating it anew for each size would give different samples, and the
        // comparison at the end could not hold.
        const std::string source = Ffmpeg(dir, "noise" + tag + ".wav",
                                          "-f lavfi -i anoisesrc=r=48000:a=0.5:d=60 -filter_complex \"" + late +
                                              "\" -c:a pcm_s16le");
        std::vector<std::uint8_t> samples[2];
        // A packet of 480,000 stereo samples is ten seconds of sound, or 1,920,000 bytes at 16
        // bits.
        const int packetSamples[2] = {1024, 480000};
        for (int i = 0; i < 2; ++i) {
            // With p=0 the last packet is not padded. 60 s hold 2,880,000 samples per channel,
            // which is 2,812.5 packets of 1,024, so padding would add 512 samples of silence to
            // one file and not to the other.
            const std::string media = Ffmpeg(
                dir, "noise" + tag + "-" + std::to_string(packetSamples[i]) + ".mka",
                "-i '" + source + "' -af asetnsamples=n=" + std::to_string(packetSamples[i]) + ":p=0 -c:a pcm_s16le");
            samples[i] = BoundedChunks(media);
            QATester tester(media.c_str(), nullptr, config.c_str(), "");
            EXPECT_EQ(tester.checkAudioPhase(), inPhase) << media;
        }
        // 60 s at 48,000 samples, 2 channels and 2 bytes make 11,520,000 bytes. The same size is
        // expected with the 300-sample delay, so the late channel must not lengthen the file.
        EXPECT_EQ(samples[0].size(), std::size_t(60 * 48000 * 2 * 2)) << tag;
        EXPECT_TRUE(samples[0] == samples[1]) << tag;
    }
}

QA_AudioLoudness Loudness(const std::string& media, const std::string& config, QAListener* listener = nullptr,
                          const std::string& log = "")
{
    QATester tester(media.c_str(), listener, config.c_str(), log.c_str());
    return tester.checkITUR1770Loudness();
}

TEST(Loudness, SinesMeasureTheirKnownLoudness)
{
    TempDir dir;
    const std::string config = WriteConfig(dir, kWholeFile);
    const std::string full = Sine(1.0);
    const std::string half = Sine(0.5);
    // A full-scale 1 kHz sine in both channels measures 0. Leaving one channel silent halves the
    // power, 10 log10(1/2) = -3.01, and halving the amplitude gives 20 log10(1/2) = -6.02. The
    // result must not depend on sample rate or sample format, which is why the same few values
    // recur.
    const struct {
        const char* name;
        std::string channels;
        int rate;
        const char* codec;
        double expected;
    } cases[] = {
        {"stereo48.wav", full + "|" + full, 48000, "pcm_s16le", 0.0},
        {"left48.wav", full + "|0", 48000, "pcm_s16le", -3.01},
        {"stereo44.wav", full + "|" + full, 44100, "pcm_s16le", 0.0},
        {"left44.wav", full + "|0", 44100, "pcm_s16le", -3.01},
        {"u8.wav", half + "|" + half, 44100, "pcm_u8", -6.02},
        {"s24.wav", full + "|" + full, 48000, "pcm_s24le", 0.0},
        {"s32.wav", half + "|" + half, 48000, "pcm_s32le", -6.02},
        {"flac24.flac", full + "|0", 44100, "flac -sample_fmt s32", -3.01},
    };
    for (const auto& c : cases) {
        const std::string media = Stereo(dir, c.name, c.channels, c.rate, c.codec);
        const QA_AudioLoudness loudness = Loudness(media, config);
        EXPECT_NEAR(loudness.loudness, c.expected, 0.1) << c.name;
        EXPECT_FALSE(loudness.pass) << c.name;  // no thresholds set
    }
}

// ffmpeg's integrated loudness of a file, to three decimals.
double FfmpegIntegrated(const TempDir& dir, const std::string& media)
{
    const std::string values = dir / "r128.txt";
    // The ebur128 filter attaches the loudness measured so far to each frame, and ametadata prints
    // those values into the file.
    Tool("ffmpeg -nostdin -v error -i '" + media +
         "' -af ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file='" + values + "' -f null -");
    const std::vector<std::string> lines = Lines(values);
    // Read from the end, because the last value printed is the one that covers the whole file. The
    // prefix is 13 characters long, hence the substr.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->rfind("lavfi.r128.I=", 0) == 0) return std::stod(line->substr(13));
    ADD_FAILURE() << "no integrated loudness from ffmpeg";
    return 0;
}

TEST(Loudness, PinkNoiseAgreesWithFfmpeg)
{
    TempDir dir;
    const std::string config = WriteConfig(dir, kWholeFile);
    for (int rate : {44100, 48000}) {
        // Steady noise: every 400 ms block is far above both gates, so
        // ffmpeg's gated value is the ungated one.
        const std::string media = Sox(dir, "pink" + std::to_string(rate) + ".wav",
                                      "-n -r " + std::to_string(rate) + " -c 2 -b 16", "synth 20 pinknoise vol 0.3");
        // Both sides measure the same file, so the random noise needs no known level of its own.
        EXPECT_NEAR(Loudness(media, config).loudness, FfmpegIntegrated(dir, media), 0.1) << rate;
    }
}

TEST(Loudness, ThresholdsAreAStrictWindowOfAtMostZero)
{
    TempDir dir;
    // This is about 0.0708 of full scale. Since a full-scale sine in both channels measures 0, the
    // pair measures -23.
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    const std::string quiet = Stereo(dir, "minus23.wav", Sine(amplitude) + "|" + Sine(amplitude));
    // A full-scale square: above 0 LKFS.
    const std::string squareWave = "sgn(sin(1000*2*PI*t))";
    const std::string loud = Stereo(dir, "square.wav", squareWave + "|" + squareWave);
    // -23 lies between -40 and -10 and passes, but is above a maximum of -30 and fails. The square
    // wave measures above 0 and still below 5, so it is inside its window and fails for being
    // above 0.
    const struct {
        const std::string& media;
        const char* thresholds;
        bool pass;
    } cases[] = {
        {quiet, "LoudnessMaxThreshold=-10\nLoudnessMinThreshold=-40\n", true},
        {quiet, "LoudnessMaxThreshold=-30\nLoudnessMinThreshold=-40\n", false},
        {quiet, "", false},  // empty defaults: no value passes
        {loud, "LoudnessMaxThreshold=5\nLoudnessMinThreshold=-40\n", false},
    };
    for (const auto& c : cases) {
        const std::string config = WriteConfig(dir, kWholeFile + c.thresholds);
        const QA_AudioLoudness loudness = Loudness(c.media, config);
        EXPECT_EQ(loudness.pass, c.pass) << c.media << " " << c.thresholds;
    }
    EXPECT_NEAR(Loudness(quiet, WriteConfig(dir, kWholeFile)).loudness, -23.0, 0.1);
    EXPECT_GT(Loudness(loud, WriteConfig(dir, kWholeFile)).loudness, 0.0);
}

TEST(Loudness, SilenceIsMinusInfinityAndFails)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "silence.wav", "-f lavfi -i anullsrc=r=48000:cl=stereo -t 3 -c:a pcm_s16le");
    // The thresholds are set so that the failure comes from the silence itself; with none set, no
    // value would pass anyway.
    const std::string config = WriteConfig(dir, kWholeFile + "LoudnessMaxThreshold=0\nLoudnessMinThreshold=-70\n");
    const std::string log = dir / "qatester.log";
    const QA_AudioLoudness loudness = Loudness(media, config, nullptr, log);
    // No signal means no power, and the logarithm of zero is minus infinity. The result is passed
    // on as such, not replaced by a number.
    EXPECT_TRUE(std::isinf(loudness.loudness) && loudness.loudness < 0);
    EXPECT_FALSE(loudness.pass);
    const std::vector<std::string> lines = Lines(log);
    // The next lines index the last two entries, so a shorter log has to end the test here.
    ASSERT_GE(lines.size(), 2u);
    // The first 11 characters of a log line are a prefix that is skipped. The start and end lines
    // being next to each other shows that silence logs nothing in between.
    EXPECT_EQ(lines[lines.size() - 2].substr(11), "QALoudness: Starting Checks.");
    EXPECT_EQ(lines.back().substr(11), "QALoudness: Test Complete");
}

TEST(Loudness, UnsetFrameChecksMeasureOneBlock)
{
    TempDir dir;
    // One second at -40 dB, then full scale.
    const std::string media =
        Stereo(dir, "rise.wav", "if(lt(t\\,1)\\,0.01\\,1)*sin(1000*2*PI*t)|if(lt(t\\,1)\\,0.01\\,1)*sin(1000*2*PI*t)");
    // LoudnessFrameChecks is left out here, so a single block from the quiet first second decides:
    // amplitude 0.01 is -40 dB.
    const double one = Loudness(media, WriteConfig(dir, "QATesterSlateSeconds=0\n")).loudness;
    EXPECT_NEAR(one, -40.0, 0.5);
    // Measured whole, four of the five seconds are at full scale, which gives about 10 log10(0.8)
    // = -0.97. That is well above -2 and far from the single block's -40.
    EXPECT_GT(Loudness(media, WriteConfig(dir, kWholeFile)).loudness, -2.0);
}

TEST(Loudness, LayoutsMeasureTheirFirstStreams)
{
    TempDir dir;
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    const std::string quiet = "-f lavfi -i aevalsrc='" + Sine(amplitude) + "':s=48000:d=4 ";
    const std::string loud = "-f lavfi -i aevalsrc='" + Sine(1.0) + "':s=48000:d=4 ";
    const std::string four =
        Ffmpeg(dir, "four.mka", quiet + quiet + loud + loud + "-map 0 -map 1 -map 2 -map 3 -c:a pcm_s16le");
    const std::string config = WriteConfig(dir, kWholeFile);
    // Only the first two of the four one-channel streams count, as a pair. Were the loud ones
    // included, the result would be near or above 0.
    EXPECT_NEAR(Loudness(four, config).loudness, -23.0, 0.1);

    const std::string quietPair = "-f lavfi -i aevalsrc='" + Sine(amplitude) + "|" + Sine(amplitude) + "':s=48000:d=4 ";
    const std::string loudPair = "-f lavfi -i aevalsrc='" + Sine(1.0) + "|" + Sine(1.0) + "':s=48000:d=4 ";
    const std::string three =
        Ffmpeg(dir, "three.mka", quietPair + loudPair + loudPair + "-map 0 -map 1 -map 2 -c:a pcm_s16le");
    const std::string log = dir / "qatester.log";
    // The two later pairs are at full scale, so -23 can only come from the first stream alone.
    EXPECT_NEAR(Loudness(three, config, nullptr, log).loudness, -23.0, 0.1);
    const std::vector<std::string> lines = Lines(log);
    bool warned = false;
    for (const std::string& line : lines)
        warned |=
            line.find("QALoudness: WARNING 3x2 stream setup detected, only checking stream 1.") != std::string::npos;
    EXPECT_TRUE(warned);

    // Five one-channel streams, made by mapping the same input five times, fit none of the layouts
    // the check knows.
    const std::string five = Ffmpeg(dir, "five.mka", quiet + "-map 0 -map 0 -map 0 -map 0 -map 0 -c:a pcm_s16le");
    RecordingListener listener;
    const QA_AudioLoudness unsupported = Loudness(five, config, &listener);
    // A layout that cannot be measured gives exactly 0 and no pass. Since 0 is also what a
    // full-scale sine measures, the listener's text is what tells the two apart.
    EXPECT_EQ(unsupported.loudness, 0.0);
    EXPECT_FALSE(unsupported.pass);
    EXPECT_EQ(listener.streamSetupTexts, std::vector<std::string>{"QALoudness: Unsupported stream setup"});
}

TEST(AudioChecks, FileWithoutAudioTellsTheListener)
{
    TempDir dir;
    const std::string video = Ffmpeg(dir, "video.nut", "-f lavfi -i testsrc2=size=64x48:d=1 -c:v rawvideo");
    RecordingListener listener;
    QATester tester(video.c_str(), &listener, "", "");
    EXPECT_EQ(tester.checkAudioLevels(), nullptr);
    // For a file with audio this false would mean mono. Here it means nothing was checked, which
    // only the text sent to the listener shows.
    EXPECT_FALSE(tester.checkMono());
    EXPECT_FALSE(tester.checkAudioPhase());
    const QA_AudioLoudness loudness = tester.checkITUR1770Loudness();
    EXPECT_EQ(loudness.loudness, 0.0);
    // The texts arrive in the order of the calls above, one for each check.
    EXPECT_EQ(listener.streamSetupTexts,
              (std::vector<std::string>{"QALevels: No Audio Stream.", "QAMono: Unsupported stream setup",
                                        "QAPhase: Unsupported stream setup", "QALoudness: No Audio Stream."}));
}

TEST(AudioChecks, StreamsOfDifferentChunkSizesCountForProgress)
{
    TempDir dir;
    // PCM chunks of 1024 samples against FLAC frames of 4608.
    const std::string media =
        Ffmpeg(dir, "mixed.mka",
               "-f lavfi -i aevalsrc='" + Sine(0.5) + "':s=48000:d=6:n=1024 -f lavfi -i aevalsrc='" + Sine(0.5) +
                   "':s=48000:d=6 -map 0 -map 1 -c:a:0 pcm_s16le -c:a:1 flac");
    // Six seconds give 281 full PCM chunks and 62 full FLAC frames, so both streams last longer
    // than the 50 measurements asked for.
    const std::string config = WriteConfig(dir, "QATesterSlateSeconds=0\nPhaseFrameChecks=50\n");
    RecordingListener listener;
    QATester tester(media.c_str(), &listener, config.c_str(), "");
    EXPECT_FALSE(tester.checkAudioPhase());  // no block of equal sizes to compare
    // Blocks that cannot be compared still count as measurements: the 50 asked for bring 49
    // progress reports.
    EXPECT_EQ(listener.progress.size(), 49u);
    EXPECT_TRUE(std::isfinite(tester.checkITUR1770Loudness().loudness));
}

TEST(AudioChecks, AStreamThatEndsEarlyGivesTheResultSoFar)
{
    TempDir dir;
    // Two one-channel streams of the same noise; the second ends after 1 s of 4.
    const std::string noise = Sox(dir, "noise.wav", "-n -r 48000 -c 1 -b 16", "synth 4 whitenoise");
    const std::string media = Ffmpeg(
        dir, "early.mka", "-i '" + noise + "' -i '" + noise + "' -map 0 -map 1 -filter:a:1 atrim=end=1 -c:a pcm_s16le");
    const std::string config = WriteConfig(dir, kWholeFile + "MonoSingleSampleThreshold=0.001\n");
    QATester tester(media.c_str(), nullptr, config.c_str(), "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(tester.checkAudioPhase());
    EXPECT_FALSE(tester.checkMono());  // the same signal: mono
    // Two equal channels carry twice the power of one, hence 3.01 above the noise measured as a
    // single channel. The noise is steady, so the shorter stretch that both streams share has
    // nearly the same level as all four seconds.
    EXPECT_NEAR(tester.checkITUR1770Loudness().loudness, Loudness(noise, config).loudness + 3.01, 0.2);
    // Guards against a check that waits for more samples from the stream that has already ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// A listener that sets the stop flag at the first progress it sees, as a
// log-off on another thread would while the check runs.
class StoppingListener final : public QAListener {
public:
    explicit StoppingListener(std::atomic<bool>& stop) : m_stop(stop) {}
    void LevelsCallback(float percent) override
    {
        calls.push_back(percent);
        m_stop = true;
    }
    // The percentages reported so far. Their number shows how far a check went on after the flag
    // was set.
    std::vector<float> calls;

private:
    std::atomic<bool>& m_stop;
};

TEST(AudioChecks, AStopFlagEndsTheRunningCheckAndEveryLaterOne)
{
    TempDir dir;
    const std::string media = Stereo(dir, "sine.wav", Sine(0.5) + "|" + Sine(0.25), 48000, "pcm_s16le", 20);
    // 200 measurements: a progress report every other one.
    const std::string config = WriteConfig(
        dir, "QATesterSlateSeconds=0\nLevelFrameChecks=200\nMonoFrameChecks=200\nLoudnessFrameChecks=200\n");
    // Declared before the listener and the tester, which both refer to it, so that it outlives
    // them.
    std::atomic<bool> stop{false};
    StoppingListener listener(stop);
    QATester tester(media.c_str(), &listener, config.c_str(), (dir / "qatester.log").c_str());
    tester.setStopFlag(&stop);

    Levels levels(tester);
    // The level check drops what it had measured and returns null; Levels then has nothing to
    // release.
    EXPECT_EQ(levels.record, nullptr) << "a stopped check gives no answer";
    EXPECT_EQ(listener.calls.size(), 1u) << "the check went on after the flag was set";
    // The flag is still set, so the later checks stop as well. Neither a false here nor a missing
    // pass below is a verdict on the audio.
    EXPECT_FALSE(tester.checkMono());
    EXPECT_FALSE(tester.checkITUR1770Loudness().pass);
    const std::vector<std::string> lines = Lines(dir / "qatester.log");
    // One line for each of the three checks run: levels, mono and loudness.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Stopped by the caller") != std::string::npos; }),
              3);
}

TEST(AudioChecks, DamagedFilesGiveAResultWithoutHanging)
{
    TempDir dir;
    // Two streams that differ in codec and in length, 8 s of AAC and 3 s of PCM, so even the
    // undamaged file has one stream ending early.
    const std::string whole = Ffmpeg(dir, "whole.mka",
                                     "-f lavfi -i anoisesrc=d=8:a=0.5 -f lavfi -i sine=d=3 -map 0 -map 1 -c:a:0 aac "
                                     "-c:a:1 pcm_s16le");
    const std::string bytes = ReadFile(whole);
    const std::string truncated = dir / "truncated.mka";
    WriteFile(truncated, bytes.substr(0, bytes.size() / 2));
    std::string damagedBytes = bytes;
    // The first 3,000 bytes stay as they are; after them every 97th byte has all its bits
    // inverted, which spreads the damage over the rest of the file at about 1% of the bytes.
    for (size_t i = 3000; i < damagedBytes.size(); i += 97) damagedBytes[i] = static_cast<char>(~damagedBytes[i]);
    const std::string damaged = dir / "damaged.mka";
    WriteFile(damaged, damagedBytes);
    const std::string config = WriteConfig(dir, kWholeFile);
    for (const std::string& media : {whole, truncated, damaged}) {
        QATester tester(media.c_str(), nullptr, config.c_str(), "");
        const auto start = std::chrono::steady_clock::now();
        // The answers are dropped on purpose, since damaged audio has no known right result. What
        // counts is that all four checks return, and within the minute.
        tester.checkMono();
        tester.checkAudioPhase();
        tester.checkITUR1770Loudness();
        Levels levels(tester);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << media;
    }
}

}  // namespace
}  // namespace plenk::test
