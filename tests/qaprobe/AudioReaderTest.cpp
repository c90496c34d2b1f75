/*
 * Decodes generated audio files through KFWrap and checks the samples, the channel split and how
 * reading ends. The fixtures are made in a temporary directory with the ffmpeg and lame commands,
 * which must be installed. For the format checks a reader is opened, buffering is started and the
 * first stream is drained, then the result is compared with the raw samples ffmpeg decodes from
 * the same file. A chunk's data stays valid until KFWrap::freeSample, so it is copied out first.
 * The remaining tests put time limits on reading past the end, on destroying a reader while it
 * buffers and on damaged input.
 */
#include "qaprobe/KFWrap.h"
#include "tests/qaprobe/MediaFixtures.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace plenk::test {
namespace {

// Two different tones, one per channel, 3 s at 48 kHz.
const char* kStereo = "-f lavfi -i aevalsrc='0.8*sin(440*2*PI*t)|0.5*sin(660*2*PI*t)':d=3:s=48000 ";

// Reads raw bytes as samples in the machine's own byte order. Copying avoids alignment trouble,
// and trailing bytes that don't fill a sample are dropped: 7 bytes give three 16-bit samples.
template <typename Sample>
std::vector<Sample> As(const std::vector<std::uint8_t>& bytes)
{
    std::vector<Sample> samples(bytes.size() / sizeof(Sample));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
    return samples;
}

// Our decoded samples against ffmpeg's own output format for the same file.
template <typename Sample>
void ExpectSameAsFfmpeg(const std::string& media, const char* ffmpegFormat, int expectedFormat, long long tolerance)
{
    KFWrap reader(media);
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_TRUE(reader.isLoaded());
    reader.startBuffering();
    KFAudioStream* stream = reader.getAudioStream(0);
    ASSERT_NE(stream, nullptr);
    // The first chunk is taken by hand to check its format. Reading consumes it, so it has to be
    // put in front of what DecodeAllAudio returns, or the sizes would not match.
    KFAudioSample first = stream->getNextSample();
    ASSERT_GT(first.sampleCount, 0);
    EXPECT_EQ(first.sampleFormat, expectedFormat);
    EXPECT_EQ(first.bytesPerSample, static_cast<int>(sizeof(Sample)));
    // `sampleCount` counts single values over all channels, so the byte length needs no channel
    // factor. The copy must come before freeSample.
    std::vector<std::uint8_t> ours(first.data, first.data + size_t(first.sampleCount) * first.bytesPerSample);
    KFWrap::freeSample(first);
    const std::vector<std::uint8_t> rest = DecodeAllAudio(reader);
    ours.insert(ours.end(), rest.begin(), rest.end());

    const std::string reference =
        RunCommand(std::string("ffmpeg -nostdin -v error -i '") + media + "' -f " + ffmpegFormat + " -");
    const std::vector<Sample> expected = As<Sample>({reference.begin(), reference.end()});
    const std::vector<Sample> got = As<Sample>(ours);
    // The decoders' own delay is handled by libavcodec for both sides: no offset.
    ASSERT_EQ(got.size(), expected.size());
    long long worst = 0;
    // Subtracting in long long matters for 32-bit samples, whose difference can exceed the int
    // range.
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::llabs((long long)got[i] - expected[i]));
    EXPECT_LE(worst, tolerance);
}

TEST(AudioReader, AacPlanarFloatBecomesInterleavedS16)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "tones.m4a", std::string(kStereo) + "-c:a aac -b:a 160k");
    // A tolerance of one step allows for different rounding when the decoder's floating-point
    // output becomes 16-bit.
    ExpectSameAsFfmpeg<std::int16_t>(media, "s16le", 1, 1);
}

TEST(AudioReader, LameMp3BecomesInterleavedS16)
{
    TempDir dir;
    const std::string wav = Ffmpeg(dir, "tones.wav", std::string(kStereo) + "-c:a pcm_s16le");
    const std::string mp3 = dir / "tones.mp3";
    Tool("lame --quiet -b 192 '" + wav + "' '" + mp3 + "'");
    ExpectSameAsFfmpeg<std::int16_t>(mp3, "s16le", 1, 1);
}

TEST(AudioReader, TwentyFourBitWavBecomesS32)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "tones24.wav", std::string(kStereo) + "-c:a pcm_s24le");
    // 24-bit values fit into 32 bits without rounding, so not even one step of difference is
    // accepted.
    ExpectSameAsFfmpeg<std::int32_t>(media, "s32le", 2, 0);
}

TEST(AudioReader, ChannelExtraction)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "stereo.wav", std::string(kStereo) + "-c:a pcm_s16le");
    // The reader only supplies a stream that knows it has two channels. Buffering is never
    // started, as the chunk to split is built by hand.
    KFWrap reader(media);
    KFAudioStream* stream = reader.getAudioStream(0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->getNumberOfChannels(), 2);

    // Seven values make three whole stereo frames and a lone left value. The incomplete frame must
    // be dropped, so the right channel has 3 samples and not 4.
    std::int16_t interleaved[7] = {1, -1, 2, -2, 3, -3, 4};
    KFAudioSample chunk;
    chunk.data = reinterpret_cast<unsigned char*>(interleaved);
    chunk.sampleFormat = 1;
    chunk.bytesPerSample = 2;
    chunk.sampleCount = 7;
    KFAudioSample right = stream->getSampleChannel(chunk, 1);
    ASSERT_EQ(right.sampleCount, 3);
    EXPECT_EQ(right.sampleFormat, 1);
    const std::vector<std::int16_t> samples = As<std::int16_t>({right.data, right.data + 6});
    EXPECT_EQ(samples, (std::vector<std::int16_t>{-1, -2, -3}));
    KFWrap::freeSample(right);

    // Channels count from 0, so 2 is one too many. The error comes back as text in `data` with a
    // count of zero, so callers have to check the count before treating the data as audio.
    KFAudioSample beyond = stream->getSampleChannel(chunk, 2);
    EXPECT_EQ(beyond.sampleCount, 0);
    ASSERT_NE(beyond.data, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(beyond.data), "Channel is too large");
    KFWrap::freeSample(beyond);  // frees nothing: the text is static
}

TEST(AudioReader, AtTheEndOfTheFileTheStreamEndsAtOnce)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "short.wav", std::string(kStereo) + "-c:a pcm_s16le");
    KFWrap reader(media);
    reader.discardVideo(true);
    reader.startBuffering();
    DecodeAllAudio(reader);
    EXPECT_TRUE(reader.reachedEnd());
    // The clock starts after the file is drained, so only the extra read is timed. It has to
    // return an empty chunk promptly instead of waiting for data that can't come.
    const auto start = std::chrono::steady_clock::now();
    KFAudioSample after = reader.getAudioStream(0)->getNextSample();
    EXPECT_EQ(after.sampleCount, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(AudioReader, TheBufferingThreadEndsWithTheReaderInEveryState)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "long.wav", "-f lavfi -i sine=d=120:sample_rate=48000 -c:a pcm_s16le");
    for (int state : {KFWrap::Buffering, KFWrap::Paused}) {
        // Held by pointer so that destruction can be triggered and timed inside the test.
        auto reader = std::make_unique<KFWrap>(media);
        reader->startBuffering();  // fills the queue past its limit: the thread waits for room
        if (state == KFWrap::Paused) reader->pauseBuffering();
        EXPECT_EQ(reader->bufferingState(), state);
        const auto start = std::chrono::steady_clock::now();
        reader.reset();  // joins the thread
        // The limit catches a slow shutdown. If the waiting thread were never woken, reset() would
        // not return and the test would hang before reaching this line.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
}

TEST(AudioReader, EmptyPathAndBrokenFilesGiveEmptyResults)
{
    TempDir dir;
    EXPECT_FALSE(KFWrap("").isLoaded());
    const std::string empty = dir / "empty.wav";
    // The file exists but has no bytes, which is a different case from the empty path above.
    WriteFile(empty, "");
    EXPECT_FALSE(KFWrap(empty).isLoaded());

    const std::string media = Ffmpeg(dir, "whole.m4a", std::string(kStereo) + "-c:a aac");
    const std::string bytes = ReadFile(media);
    const std::string truncated = dir / "truncated.m4a";
    WriteFile(truncated, bytes.substr(0, bytes.size() / 2));
    std::string corrupt = bytes;
    // Changes every 97th byte from one third of the file onwards and leaves the start intact. XOR
    // with a nonzero value guarantees that each byte touched really differs.
    for (size_t i = bytes.size() / 3; i < bytes.size(); i += 97) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    const std::string damaged = dir / "damaged.m4a";
    WriteFile(damaged, corrupt);
    for (const std::string& path : {truncated, damaged}) {
        KFWrap reader(path);
        // Whether these files load is deliberately not asserted. Starting and draining must work
        // either way and finish within the limit, however few samples come out.
        reader.startBuffering();
        const auto start = std::chrono::steady_clock::now();
        DecodeAllAudio(reader);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << path;
    }
}

}  // namespace
}  // namespace plenk::test
