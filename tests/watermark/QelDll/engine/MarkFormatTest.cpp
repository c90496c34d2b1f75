// The mark format is frozen: a fixed signal marked with a fixed payload gives
// the same bytes as the build that wrote the first marks, and the detector
// reads those marks from the start of the file and from excerpts anywhere in it.
#include "watermark/QelDll/engine/WatermarkEngine.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using qel::WatermarkEngine;

namespace {

const char* const kPayload = "5EC0FFEE0123456789ABCDEFDEADBEEF";
constexpr int kRate = 44100;

// Coloured noise, stereo 16-bit, from the standard generator's raw output
// (its sequence is fixed by the language, unlike its distributions).
std::vector<std::uint8_t> MakeSignal(int seconds, unsigned seed)
{
    std::mt19937 random(seed);
    const auto uniform = [&random] { return static_cast<double>(random()) / 4294967295.0 - 0.5; };
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(seconds) * kRate * 4);
    double smooth[2] = {0, 0};
    for (std::size_t k = 0; k < pcm.size() / 4; ++k)
        for (int c = 0; c < 2; ++c) {
            smooth[c] = 0.7 * smooth[c] + 0.3 * (uniform() + uniform() + uniform() + uniform());
            const auto s = static_cast<std::int16_t>(smooth[c] * 12000.0);
            pcm[4 * k + 2 * c] = static_cast<std::uint8_t>(s & 0xFF);
            pcm[4 * k + 2 * c + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
        }
    return pcm;
}

std::vector<std::uint8_t> Marked(int seconds, unsigned seed)
{
    std::vector<std::uint8_t> pcm = MakeSignal(seconds, seed);
    WatermarkEngine engine(kRate, 2);
    EXPECT_TRUE(engine.PrepareEmbedding(kPayload, 32));
    const std::size_t block = engine.BlockBytes();
    for (std::size_t at = 0; at + block <= pcm.size(); at += block) {
        engine.LoadBlock(&pcm[at], block);
        engine.EmbedBlock();
        engine.StoreBlock(&pcm[at], block);
    }
    return pcm;
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// Detects in frames [first, first + count) the way the file jobs do: whole
// blocks while two are left, then the end of the stream.
std::string Detect(const std::vector<std::uint8_t>& pcm, std::size_t first, std::size_t count)
{
    WatermarkEngine engine(kRate, 2);
    EXPECT_TRUE(engine.PrepareDetection(32));
    const std::size_t block = engine.BlockBytes();
    const std::size_t end = std::min(pcm.size(), (first + count) * 4);
    std::size_t at = first * 4;
    for (; at + 2 * block <= end && engine.detectState() != WatermarkEngine::kFound; at += block) {
        engine.AppendBlock(&pcm[at], block);
        engine.DetectBlock();
    }
    engine.FinishDetection();
    return engine.detectState() == WatermarkEngine::kFound ? engine.PayloadHex() : "";
}

}  // namespace

TEST(MarkFormat, TheEncoderWritesTheSameBytesAndTheWholeFileReads)
{
    const std::vector<std::uint8_t> marked = Marked(23, 7);
    EXPECT_EQ(Fnv1a(marked), 0x71f2a9ce18ea40dfull);  // written by the first build of the format
    EXPECT_EQ(Detect(marked, 0, marked.size() / 4), kPayload);
}

// A mark repeats every 513 blocks (20.52 s); any excerpt a little longer
// holds every symbol, in the tail of one mark and the head of the next.
TEST(MarkFormat, ExcerptsOfTwentyTwoAndTwentyFiveSecondsReadFromAnyStart)
{
    const std::vector<std::uint8_t> marked = Marked(75, 11);
    for (const int seconds : {22, 25})
        for (const double start : {2.3, 4.15, 9.0, 17.77, 26.5, 40.1, 49.2}) {
            SCOPED_TRACE(std::to_string(seconds) + " s from " + std::to_string(start));
            EXPECT_EQ(Detect(marked, static_cast<std::size_t>(start * kRate), seconds * kRate), kPayload);
        }
}

TEST(MarkFormat, UnmarkedSignalsGiveNoPayload)
{
    for (unsigned seed : {21u, 22u, 23u}) {
        const std::vector<std::uint8_t> plain = MakeSignal(45, seed);
        EXPECT_EQ(Detect(plain, 0, plain.size() / 4), "");
    }
}
