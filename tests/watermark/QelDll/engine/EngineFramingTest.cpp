#include "watermark/QelDll/engine/WatermarkEngine.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

using qel::WatermarkEngine;

namespace {

const char* const kPayload = "0123456789ABCDEF0123456789ABCDEF";

// Noise with some low-frequency colour, as interleaved little-endian PCM.
std::vector<std::uint8_t> MakeNoise(std::size_t frames, int channels, int bytesPerSample, unsigned seed,
                                    double level = 0.25)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double full = bytesPerSample == 3 ? 8388607.0 : 32767.0;
    std::vector<std::uint8_t> pcm(frames * channels * bytesPerSample);
    double smooth[2] = {0, 0};
    for (std::size_t k = 0; k < frames; ++k) {
        for (int c = 0; c < channels; ++c) {
            smooth[c] = 0.7 * smooth[c] + 0.3 * normal(random);
            const double v = std::clamp(level * full * smooth[c], -full, full);
            const std::int32_t s = static_cast<std::int32_t>(std::lround(v));
            std::uint8_t* p = &pcm[(k * channels + c) * bytesPerSample];
            for (int b = 0; b < bytesPerSample; ++b) p[b] = static_cast<std::uint8_t>(s >> (8 * b));
        }
    }
    return pcm;
}

void EmbedAll(WatermarkEngine& engine, std::vector<std::uint8_t>& pcm)
{
    const std::size_t block = engine.BlockBytes();
    for (std::size_t at = 0; at + block <= pcm.size(); at += block) {
        engine.LoadBlock(&pcm[at], block);
        engine.EmbedBlock();
        engine.StoreBlock(&pcm[at], block);
    }
}

// Feeds whole blocks from byte `start` on; returns the blocks read until found (or -1).
int DetectAll(WatermarkEngine& engine, const std::vector<std::uint8_t>& pcm, std::size_t start)
{
    const std::size_t block = engine.BlockBytes();
    int blocks = 0;
    for (std::size_t at = start; at + block <= pcm.size(); at += block) {
        engine.AppendBlock(&pcm[at], block);
        engine.DetectBlock();
        ++blocks;
        if (engine.detectState() == WatermarkEngine::kFound) return blocks;
    }
    return -1;
}

}  // namespace

TEST(EngineFraming, RejectsFormatsTheBuffersCannotHold)
{
    EXPECT_THROW(WatermarkEngine(44100, 3), std::invalid_argument);
    EXPECT_THROW(WatermarkEngine(44100, 0), std::invalid_argument);
    EXPECT_THROW(WatermarkEngine(44100, 2, 4), std::invalid_argument);
    EXPECT_THROW(WatermarkEngine(4000, 2), std::invalid_argument);
    WatermarkEngine engine(44100, 2);
    EXPECT_FALSE(engine.PrepareEmbedding("123", 3));  // odd digit counts leave CRC bits unset
    EXPECT_FALSE(engine.PrepareDetection(0));
}

// Per-block calls before the matching preparation change nothing.
TEST(EngineFraming, UnpreparedCallsLeaveTheBlockAlone)
{
    WatermarkEngine engine(44100, 2);
    const std::vector<std::uint8_t> original = MakeNoise(1764, 2, 2, 8);
    std::vector<std::uint8_t> pcm = original;
    ASSERT_TRUE(engine.PrepareDetection(32));
    for (int i = 0; i < 60; ++i) {
        engine.LoadBlock(pcm.data(), pcm.size());
        engine.EmbedBlock();
        engine.StoreBlock(pcm.data(), pcm.size());
    }
    EXPECT_EQ(pcm, original);

    WatermarkEngine embedder(44100, 2);
    ASSERT_TRUE(embedder.PrepareEmbedding(kPayload, 32));
    for (int i = 0; i < 60; ++i) {
        embedder.AppendBlock(pcm.data(), pcm.size());
        embedder.DetectBlock();
    }
    EXPECT_EQ(embedder.detectState(), WatermarkEngine::kFirstSearch);
}

TEST(EngineFraming, LoadAndStoreKeepEverySampleFormat)
{
    struct Case {
        int channels;
        int bytesPerSample;
    };
    for (const Case c : {Case{2, 2}, Case{1, 2}, Case{2, 3}, Case{1, 3}}) {
        WatermarkEngine engine(44100, c.channels, c.bytesPerSample);
        std::vector<std::uint8_t> pcm = MakeNoise(1764, c.channels, c.bytesPerSample, 3, 1.5);
        if (c.bytesPerSample == 3) {  // the extremes of the 24-bit range
            const std::uint8_t low[3] = {0x00, 0x00, 0x80}, high[3] = {0xFF, 0xFF, 0x7F};
            std::copy(low, low + 3, pcm.begin());
            std::copy(high, high + 3, pcm.begin() + 3);
        }
        std::vector<std::uint8_t> out(pcm.size(), 0xAA);
        engine.LoadBlock(pcm.data(), pcm.size());
        engine.StoreBlock(out.data(), out.size());
        EXPECT_EQ(out, pcm) << c.channels << "ch " << c.bytesPerSample;
    }
}

TEST(EngineFraming, OversizedBlocksStayInsideTheBuffers)
{
    WatermarkEngine engine(8000, 2);
    const std::vector<std::uint8_t> pcm = MakeNoise(20 * 320, 2, 2, 4);
    engine.PrepareDetection(4);
    for (int i = 0; i < 40; ++i) {
        engine.AppendBlock(pcm.data(), pcm.size());  // ten blocks' worth at once
        engine.LoadBlock(pcm.data(), pcm.size());
        engine.DetectBlock();
    }
    SUCCEED();
}

// 25 untouched blocks, the sync pattern, then the coded sequence with the
// pattern after each third: one whole mark ends with block 538.
TEST(EngineFraming, EmbeddingFrame)
{
    WatermarkEngine engine(44100, 2);
    ASSERT_TRUE(engine.PrepareEmbedding(kPayload, 32));
    EXPECT_EQ(engine.codedLength(), 438);
    const std::vector<std::uint8_t> original = MakeNoise(540 * 1764, 2, 2, 9);
    std::vector<std::uint8_t> pcm = original;
    const std::size_t block = engine.BlockBytes();
    int passDoneAt = 0;
    for (int n = 1; n <= 540; ++n) {
        std::uint8_t* p = &pcm[(n - 1) * block];
        engine.LoadBlock(p, block);
        engine.EmbedBlock();
        engine.StoreBlock(p, block);
        const bool changed = !std::equal(p, p + block, &original[(n - 1) * block]);
        ASSERT_EQ(changed, n > 25) << "block " << n;
        if (engine.embedPassDone() && !passDoneAt) passDoneAt = n;
    }
    EXPECT_EQ(passDoneAt, 538);
}

TEST(EngineFraming, LoudInputDoesNotWrapAround)
{
    WatermarkEngine engine(44100, 2);
    ASSERT_TRUE(engine.PrepareEmbedding(kPayload, 32));
    const std::vector<std::uint8_t> original = MakeNoise(120 * 1764, 2, 2, 21, 1.2);
    std::vector<std::uint8_t> pcm = original;
    EmbedAll(engine, pcm);
    int loudest = 0;
    for (std::size_t i = 50 * engine.BlockBytes(); i < pcm.size(); i += 2) {
        const int before = static_cast<std::int16_t>(original[i] | (original[i + 1] << 8));
        const int after = static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8));
        loudest = std::max(loudest, std::abs(after));
        if (std::abs(before) > 30000) {
            ASSERT_EQ(before > 0, after > 0) << i;
        }
    }
    // Peaks the mark pushes past full scale use the room the 0.99 output
    // scale leaves instead of being cut flat at 0.99 of full scale.
    EXPECT_GT(loudest, 32440);
}

// In-memory round trips over the supported formats, the detector starting at
// a sample that is not on the block grid.
TEST(EngineFraming, EmbedThenDetectInEveryFormat)
{
    struct Case {
        int rate;
        int channels;
        int bytesPerSample;
    };
    for (const Case c : {Case{44100, 2, 2}, Case{48000, 1, 2}, Case{44100, 2, 3}, Case{22050, 1, 3}}) {
        WatermarkEngine embedder(c.rate, c.channels, c.bytesPerSample);
        ASSERT_TRUE(embedder.PrepareEmbedding(kPayload, 32));
        std::vector<std::uint8_t> pcm =
            MakeNoise(600 * static_cast<std::size_t>(embedder.blockLength()), c.channels, c.bytesPerSample, c.rate);
        EmbedAll(embedder, pcm);
        WatermarkEngine detector(c.rate, c.channels, c.bytesPerSample);
        ASSERT_TRUE(detector.PrepareDetection(32));
        const std::size_t skew = 777 * c.channels * c.bytesPerSample;
        EXPECT_GT(DetectAll(detector, pcm, skew), 0) << c.rate << " " << c.channels << "ch " << c.bytesPerSample;
        EXPECT_EQ(detector.PayloadHex(), kPayload);
    }
}

// Silence and steady tones read the same symbol in every block; the balanced
// sync reference correlates them to 0, so the detector never even locks.
TEST(EngineFraming, SilenceAndSteadyTonesNeverLock)
{
    WatermarkEngine engine(44100, 2);
    std::vector<std::uint8_t> silence(700 * engine.BlockBytes(), 0);
    ASSERT_TRUE(engine.PrepareDetection(32));
    EXPECT_EQ(DetectAll(engine, silence, 0), -1);
    EXPECT_EQ(engine.detectState(), WatermarkEngine::kFirstSearch);

    std::vector<std::uint8_t> tone(silence.size());
    for (std::size_t k = 0; k < tone.size() / 4; ++k) {
        const auto s = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 1500.0 * k / 44100)));
        for (int c = 0; c < 2; ++c) {
            tone[4 * k + 2 * c] = static_cast<std::uint8_t>(s);
            tone[4 * k + 2 * c + 1] = static_cast<std::uint8_t>(s >> 8);
        }
    }
    ASSERT_TRUE(engine.PrepareDetection(32));
    EXPECT_EQ(DetectAll(engine, tone, 0), -1);
    EXPECT_EQ(engine.detectState(), WatermarkEngine::kFirstSearch);

    // Embedding into silence leaves it silent.
    ASSERT_TRUE(engine.PrepareEmbedding(kPayload, 32));
    std::vector<std::uint8_t> marked = silence;
    EmbedAll(engine, marked);
    EXPECT_EQ(marked, silence);
}

TEST(EngineFraming, AMissedSyncIsCoastedThroughAndTheCopyStaysAligned)
{
    // 45 s: two copies. The sync after the second third is silenced (the
    // one after the first put the chain on a confirmed frame); the third
    // after it is collected where the frame puts it, and the first copy
    // decodes.
    WatermarkEngine embedder(44100, 2);
    ASSERT_TRUE(embedder.PrepareEmbedding(kPayload, 32));
    std::vector<std::uint8_t> pcm = MakeNoise(44100 * 45, 2, 2, 7);
    EmbedAll(embedder, pcm);
    const std::size_t block = embedder.BlockBytes();
    const int third = embedder.codedLength() / 3;
    const std::size_t syncStart =
        static_cast<std::size_t>(WatermarkEngine::kLeadInBlocks + 2 * WatermarkEngine::kSyncLength + 2 * third);
    std::fill(pcm.begin() + syncStart * block, pcm.begin() + (syncStart + WatermarkEngine::kSyncLength) * block, 0);

    WatermarkEngine detector(44100, 2);
    ASSERT_TRUE(detector.PrepareDetection(32));
    const int blocks = DetectAll(detector, pcm, 0);
    EXPECT_EQ(detector.PayloadHex(), kPayload);
    // Found at the end of the first copy (the block holding its last sample,
    // which the sync's alignment may put a few samples on): no block was lost
    // at the silenced sync.
    const int firstCopyEnd =
        WatermarkEngine::kLeadInBlocks + WatermarkEngine::kSyncLength + 3 * third + 2 * WatermarkEngine::kSyncLength;
    EXPECT_GE(blocks, firstCopyEnd);
    EXPECT_LE(blocks, firstCopyEnd + 1);
    int agree = 0;
    for (int i = 2 * third; i < 3 * third; ++i)
        agree += (detector.softValues()[i] > 0) == (embedder.codedSymbols()[i] == 1);
    EXPECT_GE(agree, third - 3);
}
