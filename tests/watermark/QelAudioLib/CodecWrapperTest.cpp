// The codec wrappers over the real plug-ins: flushing, end of stream, and the
// input queue that never drops a block silently.
#include "tests/watermark/QelAudioLib/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace plenk::test;

namespace {

// Result of one Encode run: the output blocks joined in order, plus the number of GetOutput calls
// the encoder needed to finish once its input had ended.
struct Encoded {
    std::vector<std::uint8_t> bytes;
    // Includes the call that answers EndOfStream, so an encoder with nothing left to flush still
    // counts 1.
    int flushCalls = 0;
};

// Encodes `pcm` block by block, then flushes; counts the GetOutput calls after the last input.
Encoded Encode(IAudioEncoder& encoder, const std::vector<std::uint8_t>& pcm, std::uint32_t block = 16384)
{
    Encoded out;
    // Takes output until the encoder has no more to give. Between inputs an empty block means it
    // wants more data; during the flush only EndOfStream or an error ends the loop.
    auto drain = [&](bool flushing) {
        for (;;) {
            const std::uint8_t* data = nullptr;
            std::uint32_t count = 0;
            const AudioResult result = encoder.GetOutput(&data, &count);
            if (flushing) ++out.flushCalls;
            if (result == AudioStatus::EndOfStream) return;
            EXPECT_EQ(result, 0);
            // EXPECT_EQ only records the failure and carries on, so this return keeps a failing
            // encoder from looping forever.
            if (result != 0) return;
            // The block lies in memory the encoder hands out, so its bytes are copied before the
            // next call.
            out.bytes.insert(out.bytes.end(), data, data + count);
            if (count == 0 && !flushing) return;
        }
    };
    // Draining after each block keeps the input queue from filling up. One second of 44.1 kHz
    // stereo is 176,400 bytes: ten blocks of 16,384 and a last one of 12,560.
    for (std::size_t at = 0; at < pcm.size(); at += block) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, pcm.size() - at));
        EXPECT_EQ(encoder.PutInput(pcm.data() + at, n, 0), 0);
        drain(false);
    }
    // The end of input is a block of length 0 with the last argument set to 1; the pointer still
    // refers to a real byte.
    const std::uint8_t none = 0;
    EXPECT_EQ(encoder.PutInput(&none, 0, 1), 0);
    drain(true);
    return out;
}

// A square wave as interleaved little-endian 16-bit PCM. `samples` counts per channel, so the
// buffer takes samples * channels * 2 bytes.
std::vector<std::uint8_t> Pcm(std::size_t samples, int channels)
{
    std::vector<std::uint8_t> pcm(samples * channels * 2);
    for (std::size_t i = 0; i < samples * channels; ++i) {
        // i / channels is the sample's place in time, so both channels of a pair get the same
        // value. The sign changes after 50 of them, which makes a period of 100, or 441 Hz at 44.1
        // kHz.
        const auto v = static_cast<std::int16_t>(8000 * ((i / channels) % 100 < 50 ? 1 : -1));
        pcm[2 * i] = static_cast<std::uint8_t>(v);
        // The shift keeps the sign and the cast keeps the low eight bits: -8000 is 0xE0C0 and is
        // stored as C0 E0.
        pcm[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return pcm;
}

// Brings an encoder to the point where PutInput is accepted: Init, Start, then SetParams. EXPECT
// is used because gtest's ASSERT macros need a function that returns void.
std::unique_ptr<IAudioEncoder> StartedEncoder(AudioFactoryType type, AudioStreamFormat format)
{
    // The factory is destroyed on return while the encoder lives on, so this helper relies on
    // objects outliving their factory.
    auto factory = MakeFactory(type);
    std::unique_ptr<IAudioEncoder> encoder(factory->CreateEncoder());
    EXPECT_EQ(encoder->Init("."), 0);
    EXPECT_EQ(encoder->Start(16384), 0);
    EXPECT_EQ(encoder->SetParams(StreamFormat, &format, sizeof format), 0);
    return encoder;
}

}  // namespace

TEST(CodecWrapper, EncoderFlushEndsWithTheCodecsLastFramesAndThenAnswersEndOfStream)
{
    // After the last input the codec's last frames come out, then 16: no
    // frames of silence, which would play as audio. One second is 38.3
    // frames of 1,152 samples; the codec's delay and padding add two.
    for (const int kbps : {128, 320}) {
        auto encoder = StartedEncoder(AudioFactoryMp3, AudioStreamFormat{44100, 16, 2, kbps, 0});
        const Encoded out = Encode(*encoder, Pcm(44100, 2));
        // Three blocks of output at most, since the closing EndOfStream is counted too.
        EXPECT_LE(out.flushCalls, 4) << kbps;
        const std::uint8_t* data = nullptr;
        // Starts at 9 so that the check for 0 proves GetOutput wrote the count. Encode has already
        // seen EndOfStream, so this also shows that asking again gives the same answer.
        std::uint32_t count = 9;
        EXPECT_EQ(encoder->GetOutput(&data, &count), AudioStatus::EndOfStream);
        EXPECT_EQ(count, 0u);
        // Whole frames only: starts with a sync and the last frame is complete.
        ASSERT_GT(out.bytes.size(), 1000u);
        EXPECT_EQ(out.bytes[0], 0xFF);
        // Length of a frame without its padding byte, rounded down: 417 bytes at 128 kbit/s and
        // 1,044 at 320.
        const std::size_t frame = 144000 * kbps / 44100;
        // A padded frame is one byte longer, so the remainder may not exceed the number of frames:
        // 40 frames leave at most 40 bytes over. A cut-off frame would normally leave far more.
        EXPECT_LE(out.bytes.size() % frame, out.bytes.size() / frame) << "padding bytes only";
        EXPECT_EQ(out.bytes.size() / frame, 40u) << kbps;
    }
}

TEST(CodecWrapper, FullInputQueueIsAnErrorNotASilentDrop)
{
    auto encoder = StartedEncoder(AudioFactoryMp3, AudioStreamFormat{44100, 16, 2, 128, 0});
    const auto pcm = Pcm(4096, 2);  // exactly one 16384-byte block
    // The queue holds three blocks; the fourth is refused, not swallowed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(encoder->PutInput(pcm.data(), 16384, 0), 0);
    EXPECT_EQ(encoder->PutInput(pcm.data(), 16384, 0), AudioStatus::InputQueueFull);
    const std::uint8_t* data = nullptr;
    // Any non-zero start value gets the loop below going; it ends at the first empty block, when
    // the queued input has been used up.
    std::uint32_t count = 1;
    while (count > 0) ASSERT_EQ(encoder->GetOutput(&data, &count), 0);
    EXPECT_EQ(encoder->PutInput(pcm.data(), 16384, 0), 0) << "room again after taking output";
    // One byte more than the size given to Start. The queue has room at this point, so the size
    // alone is the reason for the refusal.
    EXPECT_EQ(encoder->PutInput(pcm.data(), 16385, 0), AudioStatus::RequestTooLarge);
}

TEST(CodecWrapper, ResetKeepsThePluginForTheNextStream)
{
    auto encoder = StartedEncoder(AudioFactoryMp3, AudioStreamFormat{44100, 16, 1, 64, 0});
    const Encoded first = Encode(*encoder, Pcm(22050, 1));
    // Reset ends the stream but not the initialisation: Start and SetParams are needed again, Init
    // is not.
    EXPECT_EQ(encoder->Reset(), 0);
    const AudioStreamFormat format{44100, 16, 1, 64, 0};
    EXPECT_EQ(encoder->Start(16384), 0);
    EXPECT_EQ(encoder->SetParams(StreamFormat, &format, sizeof format), 0);
    // A format can be set once per stream; a second call is refused even when the values are the
    // same.
    EXPECT_EQ(encoder->SetParams(StreamFormat, &format, sizeof format), AudioStatus::FormatAlreadySet);
    const Encoded second = Encode(*encoder, Pcm(22050, 1));
    EXPECT_GT(second.bytes.size(), 0u);
    // Equal input must need the same number of flush calls, which would differ if frames of the
    // first stream were still waiting.
    EXPECT_EQ(second.flushCalls, first.flushCalls);
}

TEST(CodecWrapper, AacEncodesAndDecodesBack)
{
    auto encoder = StartedEncoder(AudioFactoryAac, AudioStreamFormat{48000, 16, 2, 128, 0});
    const auto pcm = Pcm(48000, 2);
    const Encoded aac = Encode(*encoder, pcm);
    ASSERT_GT(aac.bytes.size(), 1000u);
    EXPECT_EQ(aac.bytes[0], 0xFF);
    // The mask keeps the last four sync bits and the two layer bits, which are 0 in ADTS. It
    // leaves out the MPEG version and the checksum flag, so both F1 and F9 pass.
    EXPECT_EQ(aac.bytes[1] & 0xF6, 0xF0) << "ADTS";

    TempDir dir;
    WriteFile(dir / "out.aac", std::string(aac.bytes.begin(), aac.bytes.end()));
    // ffprobe judges the stream independently of the library; p=0 drops the section name from its
    // line.
    const std::string probe = RunCommand(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
        "-of csv=p=0 '" +
        dir / "out.aac" + "'");
    EXPECT_EQ(probe, "aac,48000,2\n");

    std::unique_ptr<IAudioDecoder> decoder(MakeFactory(AudioFactoryAac)->CreateDecoder());
    ASSERT_EQ(decoder->Init("."), 0);
    ASSERT_EQ(decoder->Start(16384), 0);
    std::size_t decoded = 0;
    std::size_t at = 0;
    // Asks for output first and feeds input only when an empty block comes back. The first call
    // therefore runs before there is any input and must answer 0 with a count of 0.
    for (;;) {
        const std::uint8_t* data = nullptr;
        std::uint32_t count = 0;
        const AudioResult result = decoder->GetOutput(&data, &count);
        if (result == AudioStatus::EndOfStream) break;
        ASSERT_EQ(result, 0);
        decoded += count;
        if (count > 0) continue;
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(8192, aac.bytes.size() - at));
        // The block that reaches the end of the data carries the end flag. Without it the decoder
        // would not learn that the stream is over, and this loop waits for EndOfStream.
        ASSERT_EQ(decoder->PutInput(aac.bytes.data() + at, n, at + n == aac.bytes.size() ? 1 : 0), 0);
        at += n;
    }
    // One second in, one second out, give or take the codec's priming frames.
    EXPECT_NEAR(static_cast<double>(decoded) / 4, 48000.0, 3 * 1024.0);
}

TEST(CodecWrapper, ACodecThatFailsOnTheDataIsAnErrorForDecoderAndEncoder)
{
    auto factory = MakeFactory(AudioFactoryMp3);
    std::unique_ptr<IAudioDecoder> decoder(factory->CreateDecoder());
    // The plug-in in this folder loads and starts normally, so Init and Start succeed and the
    // failure can come only from converting a frame.
    ASSERT_EQ(decoder->Init(FAILING_CODEC_DIR), 0);
    ASSERT_EQ(decoder->Start(16384), 0);
    const std::vector<std::uint8_t> bytes(4000, 0x55);
    // PutInput merely queues the block, so it succeeds; the codec's failure appears at the next
    // GetOutput.
    ASSERT_EQ(decoder->PutInput(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0), 0);
    const std::uint8_t* data = nullptr;
    // Set to 7 to show that a failed GetOutput clears the count and leaves no stale length for the
    // caller to use.
    std::uint32_t count = 7;
    EXPECT_EQ(decoder->GetOutput(&data, &count), AudioStatus::CodecFailed);
    EXPECT_EQ(count, 0u);

    std::unique_ptr<IAudioEncoder> encoder(factory->CreateEncoder());
    ASSERT_EQ(encoder->Init(FAILING_CODEC_DIR), 0);
    ASSERT_EQ(encoder->Start(16384), 0);
    const AudioStreamFormat format{44100, 16, 2, 128, 0};
    ASSERT_EQ(encoder->SetParams(StreamFormat, &format, sizeof format), 0);
    const std::vector<std::uint8_t> pcm = Pcm(2048, 2);
    ASSERT_EQ(encoder->PutInput(pcm.data(), static_cast<std::uint32_t>(pcm.size()), 0), 0);
    EXPECT_EQ(encoder->GetOutput(&data, &count), AudioStatus::CodecFailed);
}
