// The audio checks' building blocks on samples made in the test: sample
// values, the phase search against its plain form, the K-weighting design.
#include "qaprobe/AudioSamples.h"
#include "qaprobe/KWeighting.h"
#include "qaprobe/PhaseSearch.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace plenk::test {
namespace {

using qaprobe::BestPhaseOffset;
using qaprobe::PlainBestPhaseOffset;

// A chunk over `bytes` (which must outlive it) in the given format.
template <class T>
KFAudioSample Chunk(std::vector<unsigned char>& bytes, const std::vector<T>& values, int format)
{
    // The chunk points into `bytes`, so reusing the same vector for other samples changes or
    // invalidates every chunk made from it earlier.
    bytes.resize(values.size() * sizeof(T));
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    KFAudioSample chunk;
    chunk.data = bytes.data();
    chunk.sampleFormat = format;
    // The width comes from T and not from `format`, so callers have to pair them correctly: 0 with
    // 8-bit unsigned, 1 with 16-bit, 2 with 32-bit.
    chunk.bytesPerSample = sizeof(T);
    chunk.sampleCount = static_cast<int>(values.size());
    return chunk;
}

TEST(AudioSamples, UnsignedBytesAreCentredSoThatSilenceIsZero)
{
    std::vector<unsigned char> bytes;
    const KFAudioSample chunk = Chunk<std::uint8_t>(bytes, {128, 0, 255, 127, 129}, 0);
    // Each expected value is the stored byte minus 128, so 0 becomes -128 and 255 becomes 127.
    const std::int64_t expected[] = {0, -128, 127, -1, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(qaprobe::SignedSample(chunk, i), expected[i]) << i;
    EXPECT_EQ(qaprobe::ScaledSample(chunk, 0), 0.0);
    EXPECT_EQ(qaprobe::ScaledSample(chunk, 1), -1.0);
}

TEST(AudioSamples, WideSamplesAreSignedAndScaled)
{
    std::vector<unsigned char> bytes16, bytes32;
    const KFAudioSample s16 = Chunk<std::int16_t>(bytes16, {-32768, 32767}, 1);
    // Both ends of the range are used because a lost sign or a narrowing conversion shows up there
    // first. Scaling maps the lowest value to exactly -1.0, as -32768 / 32768 does for 16 bits.
    const KFAudioSample s32 = Chunk<std::int32_t>(bytes32, {INT32_MIN, INT32_MAX}, 2);
    EXPECT_EQ(qaprobe::SignedSample(s16, 0), -32768);
    EXPECT_EQ(qaprobe::ScaledSample(s16, 0), -1.0);
    EXPECT_EQ(qaprobe::SignedSample(s32, 1), INT32_MAX);
    EXPECT_EQ(qaprobe::ScaledSample(s32, 0), -1.0);
}

// Blocks on which the faster search must find the plain search's offset.
struct Block {
    std::vector<double> a;  // -1 to 1
    std::vector<double> b;
};

// Cuts both channels from one noise source so that b lags a by `delay`. With n = 1024 and delay =
// 7 the source has 1031 values, and a[0] and b[7] both come from source[7].
Block Noise(std::mt19937& random, int n, int delay, double amplitude)
{
    // `amplitude` is three standard deviations, so the clamp below seldom bites even at 1.0. It
    // must be above zero, which the distribution requires.
    std::normal_distribution<double> normal(0.0, amplitude / 3);
    std::vector<double> source(n + delay);
    for (double& v : source) v = std::clamp(normal(random), -1.0, 1.0);
    Block block;
    block.a.assign(source.begin() + delay, source.end());
    block.b.assign(source.begin(), source.begin() + n);
    // The hiss keeps the channels from matching exactly at the true delay. At amplitude 0.001 it
    // is louder than the signal itself, so the search then has hardly any delay to find.
    std::uniform_real_distribution<double> hiss(-0.01, 0.01);
    for (double& v : block.b) v = std::clamp(v + hiss(random), -1.0, 1.0);
    return block;
}

// A few partials under a decaying envelope, the second channel a delayed,
// quieter mix of the first with its own partial: roughly what music gives.
Block MusicLike(std::mt19937& random, int n, int delay)
{
    // Frequencies are in radians per sample: 0.002 to 0.08 means periods of about 3142 down to 79
    // samples.
    std::uniform_real_distribution<double> frequency(0.002, 0.08), phase(0, 6.28);
    const double f[] = {frequency(random), frequency(random), frequency(random), frequency(random)};
    const double p[] = {phase(random), phase(random), phase(random), phase(random)};
    auto tone = [&](int i) {
        // The envelope falls from 1 to about 0.05 over the block. The divisor is zero only when n
        // and delay both are, and then the loop below never calls `tone`.
        const double envelope = std::exp(-3.0 * i / (n + delay));
        return 0.3 * envelope *
               (std::sin(f[0] * i + p[0]) + 0.5 * std::sin(f[1] * i + p[1]) + 0.3 * std::sin(f[2] * i + p[2]));
    };
    Block block;
    for (int i = 0; i < n; ++i) {
        // The lag runs the same way as in Noise: b[i + delay] holds 0.8 times a[i] plus the extra
        // partial. The peaks stay below 0.54 in a and 0.532 in b, so no clamp is needed before
        // conversion to integers.
        block.a.push_back(tone(i + delay));
        block.b.push_back(0.8 * tone(i) + 0.1 * std::sin(f[3] * i + p[3]));
    }
    return block;
}

// Converts one block to all three sample formats and takes the plain search's answer as the right
// one. The offsets must be identical, not merely close, so ties have to be resolved alike too.
void ExpectSameOffset(const Block& block, const std::string& what)
{
    // The type of `scale` selects the sample type and its value the full scale. Input of -1 to 1
    // gives -32767 to 32767 in 16 bits, so the cast cannot overflow.
    auto check = [&](auto scale, int format, const char* name) {
        using T = decltype(scale);
        std::vector<T> a, b;
        for (double v : block.a) a.push_back(static_cast<T>(std::lround(v * scale)));
        for (double v : block.b) b.push_back(static_cast<T>(std::lround(v * scale)));
        std::vector<unsigned char> bytesA, bytesB;
        const KFAudioSample chunkA = Chunk(bytesA, a, format);
        const KFAudioSample chunkB = Chunk(bytesB, b, format);
        EXPECT_EQ(BestPhaseOffset(chunkA, chunkB), PlainBestPhaseOffset(chunkA, chunkB)) << what << " " << name;
    };
    check(std::int16_t(32767), 1, "16-bit");
    check(std::int32_t(2147483647), 2, "32-bit");
    std::vector<std::uint8_t> a, b;
    // Unsigned bytes need their own conversion because silence sits at 128: -1 becomes 1, 0
    // becomes 128 and 1 becomes 255.
    for (double v : block.a) a.push_back(static_cast<std::uint8_t>(128 + std::lround(v * 127)));
    for (double v : block.b) b.push_back(static_cast<std::uint8_t>(128 + std::lround(v * 127)));
    std::vector<unsigned char> bytesA, bytesB;
    // Each buffer is filled twice within this statement. Both fills have the same size and
    // contents, so the evaluation order doesn't matter and no chunk is left dangling.
    EXPECT_EQ(BestPhaseOffset(Chunk(bytesA, a, 0), Chunk(bytesB, b, 0)),
              PlainBestPhaseOffset(Chunk(bytesA, a, 0), Chunk(bytesB, b, 0)))
        << what << " 8-bit";
}

TEST(PhaseSearch, FindsThePlainSearchOffsetOnNoiseAndMusic)
{
    // The fixed seed repeats the same blocks on every run with a given standard library. The
    // generator is shared, so adding or reordering cases changes all blocks drawn after them.
    std::mt19937 random(1770);
    for (int n : {0, 1, 2, 3, 5, 17, 64, 200, 1024, 1152, 4096}) {
        // The delays scale with the block: n = 1024 gives 0, 1, 7, 341 and 515, the last lying
        // past the middle. For tiny blocks the delay can exceed n, and then the channels share no
        // source samples.
        for (int delay : {0, 1, 7, n / 3, n / 2 + 3}) {
            for (double amplitude : {0.001, 0.3, 1.0})
                ExpectSameOffset(Noise(random, n, delay, amplitude),
                                 "noise n=" + std::to_string(n) + " delay=" + std::to_string(delay));
            ExpectSameOffset(MusicLike(random, n, delay),
                             "music n=" + std::to_string(n) + " delay=" + std::to_string(delay));
        }
    }
    // Independent channels: every offset scores about the same.
    for (int round = 0; round < 5; ++round) {
        Block block = Noise(random, 1024, 0, 1.0);
        // Noise would make b a near copy of a at delay 0, so b is replaced by a second, unrelated
        // draw.
        block.b = Noise(random, 1024, 0, 1.0).a;
        ExpectSameOffset(block, "independent");
    }
}

TEST(PhaseSearch, EqualScoresKeepTheSmallerOffset)
{
    std::vector<unsigned char> bytesA, bytesB;
    const std::vector<std::int16_t> silence(512, 0);
    // In silence no offset is better than another, so the expected 0 can only come from the tie
    // rule.
    EXPECT_EQ(BestPhaseOffset(Chunk(bytesA, silence, 1), Chunk(bytesB, silence, 1)), 0);
    // A square wave of period 100 against itself: offsets 0, 100 and 200 tie.
    std::vector<std::int16_t> square(600);
    for (int i = 0; i < 600; ++i) square[i] = (i / 50) % 2 ? 20000 : -20000;
    // Moves the first period to the end. As 600 samples are six whole periods, the result equals
    // `square` again and offset 0 is already a perfect match.
    std::vector<std::int16_t> shifted(square.begin() + 100, square.end());
    shifted.insert(shifted.end(), square.begin(), square.begin() + 100);
    EXPECT_EQ(BestPhaseOffset(Chunk(bytesA, shifted, 1), Chunk(bytesB, square, 1)), 0);
}

TEST(PhaseSearch, FullScale32BitDifferencesDoNotWrap)
{
    // b is a inverted: at offset 0 every difference is close to 2^32, which
    // in 32-bit arithmetic wraps to a tiny value and would win. The square's
    // half period of 300 is where the channels truly meet.
    std::vector<std::int32_t> a(1024), b(1024);
    for (int i = 0; i < 1024; ++i) {
        a[i] = (i / 300) % 2 ? INT32_MIN : INT32_MAX;
        // The two extremes are swapped by hand because negating INT32_MIN overflows.
        b[i] = a[i] == INT32_MAX ? INT32_MIN : INT32_MAX;
    }
    std::vector<unsigned char> bytesA, bytesB;
    const KFAudioSample chunkA = Chunk(bytesA, a, 2), chunkB = Chunk(bytesB, b, 2);
    // The literal 300 checks the plain search as well; comparing the two searches alone would pass
    // if both wrapped in the same way. At 300, a[0] meets b[300] and both are INT32_MAX.
    EXPECT_EQ(PlainBestPhaseOffset(chunkA, chunkB), 300);
    EXPECT_EQ(BestPhaseOffset(chunkA, chunkB), 300);
}

// The filter's gain in dB at `hertz`.
double GainDb(const qaprobe::KWeightingDesign& design, double rate, double hertz)
{
    // `z` stands for a delay of one sample, z^-1 in the usual notation, so the polynomials in
    // `stage` use rising powers. At a quarter of the rate it is -i.
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hertz / rate);
    auto stage = [&](const qaprobe::Biquad& q) {
        return (q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.a1 * z + q.a2 * z * z);
    };
    // The stages run in series, so their responses multiply. The factor 20 is for amplitudes:
    // doubling one adds about 6.02 dB.
    return 20.0 * std::log10(std::abs(stage(design.shelf) * stage(design.highPass)));
}

TEST(KWeighting, At48kHzTheDesignIsThePublishedTable)
{
    const qaprobe::KWeightingDesign design = qaprobe::DesignKWeighting(48000);
    // Exact equality is intended: at 48000 the design has to return the table's own digits,
    // without even a rounding difference.
    EXPECT_EQ(design.shelf.b0, 1.53512485958697);
    EXPECT_EQ(design.shelf.b1, -2.69169618940638);
    EXPECT_EQ(design.shelf.b2, 1.19839281085285);
    EXPECT_EQ(design.shelf.a1, -1.69065929318241);
    EXPECT_EQ(design.shelf.a2, 0.73248077421585);
    EXPECT_EQ(design.highPass.b1, -2.0);
    EXPECT_EQ(design.highPass.a1, -1.99004745483398);
    EXPECT_EQ(design.highPass.a2, 0.99007225036621);
    // The prototype itself lands on the table too, which is what makes the
    // designs at other rates its kin.
    const qaprobe::KWeightingDesign near = qaprobe::DesignKWeighting(48000.000001);
    EXPECT_NEAR(near.shelf.b0, design.shelf.b0, 1e-8);
    EXPECT_NEAR(near.shelf.a2, design.shelf.a2, 1e-8);
    EXPECT_NEAR(near.highPass.a1, design.highPass.a1, 1e-8);
}

TEST(KWeighting, OtherRatesHaveTheSameResponse)
{
    const qaprobe::KWeightingDesign reference = qaprobe::DesignKWeighting(48000);
    for (double rate : {32000.0, 44100.0, 88200.0, 96000.0}) {
        const qaprobe::KWeightingDesign design = qaprobe::DesignKWeighting(rate);
        // Gains are compared at equal hertz, not at equal fractions of the rate, so the
        // coefficients must differ between rates. The top tone of 12000 Hz stays below 16000, half
        // of the lowest rate.
        for (double hertz : {20.0, 100.0, 1000.0, 1500.0, 4000.0, 8000.0, 12000.0})
            EXPECT_NEAR(GainDb(design, rate, hertz), GainDb(reference, 48000, hertz), 0.05)
                << rate << " Hz rate at " << hertz << " Hz";
    }
    // The 48 kHz table used at 44.1 kHz, which this replaces, reads a 1 kHz
    // tone 0.2 dB too loud.
    EXPECT_GT(GainDb(reference, 44100, 1000) - GainDb(reference, 48000, 1000), 0.2);
}

TEST(KWeighting, StateCarriesAcrossChunks)
{
    std::vector<std::int16_t> samples(4800);
    for (int i = 0; i < 4800; ++i) samples[i] = static_cast<std::int16_t>(20000 * std::sin(i * 0.05));
    std::vector<unsigned char> whole;
    qaprobe::KWeightingFilter once(48000);
    const double oneChunk = once.energy(Chunk(whole, samples, 1));
    // A second filter is needed because `energy` changes the filter's state; reusing `once` would
    // start from the end of the first run.
    qaprobe::KWeightingFilter chunked(48000);
    double pieces = 0;
    // Gives four pieces of 1000 samples and a last one of 800. If the state were reset between
    // them, each piece would begin with a fresh transient and the total would differ.
    for (int start = 0; start < 4800; start += 1000) {
        std::vector<std::int16_t> part(samples.begin() + start, samples.begin() + std::min(4800, start + 1000));
        std::vector<unsigned char> bytes;
        pieces += chunked.energy(Chunk(bytes, part, 1));
    }
    // Piece energies add up to the whole only because `energy` is a sum and not a mean. The tiny
    // relative tolerance allows for additions grouped differently.
    EXPECT_NEAR(pieces, oneChunk, oneChunk * 1e-12);
}

}  // namespace
}  // namespace plenk::test
