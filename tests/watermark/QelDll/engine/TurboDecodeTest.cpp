/*
 * Checks that soft values decode back to their payload, and that silence or noise yields none.
 * Encode takes the ideal +-1 symbols from an engine, StartingAtThird rotates them as a detector
 * joining midway would see them, and DecodesTo compares the decoded bytes with the original ones.
 * The last test drives TurboCodec directly.
 */
#include "watermark/QelDll/engine/PayloadFormat.h"
#include "watermark/QelDll/engine/TurboCodec.h"
#include "watermark/QelDll/engine/WatermarkEngine.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

struct Coded {
    std::vector<double> symbols;
    std::vector<std::uint8_t> bytes;  // expected payload bytes
};

Coded Encode(const std::string& hex)
{
    qel::WatermarkEngine engine(44100, 2);
    EXPECT_TRUE(engine.PrepareEmbedding(hex.c_str(), static_cast<int>(hex.size())));
    Coded coded;
    coded.symbols.assign(engine.codedSymbols().begin(), engine.codedSymbols().end());
    coded.bytes = qel::payload::HexToBytes(hex, static_cast<int>(hex.size()));
    return coded;
}

// Soft values as the detector collects them when it starts at a given third.
std::vector<double> StartingAtThird(const std::vector<double>& symbols, int third)
{
    const int n = static_cast<int>(symbols.size());
    std::vector<double> soft(n);
    // With n = 438 and third = 1, soft[0] is symbols[146] and soft[292] wraps to symbols[0].
    // DecodePayload is not told the rotation, so it has to cope with all three. Since 146 is not a
    // multiple of 3, the rows shift as well.
    for (int i = 0; i < n; ++i) soft[i] = symbols[(i + third * n / 3) % n];
    return soft;
}

bool DecodesTo(const std::vector<double>& soft, const std::vector<std::uint8_t>& bytes)
{
    qel::WatermarkEngine engine(44100, 2);
    std::vector<std::uint8_t> payload;
    if (!engine.DecodePayload(soft, payload)) return false;
    // Compares only as many bytes as the text gave, so payload must hold at least that many and
    // anything after them is ignored.
    return std::equal(bytes.begin(), bytes.end(), payload.begin());
}

// Four digits give 102 coded symbols against 438 for kFull, so both a short and a long interleaver
// are exercised.
const char* const kShort = "C0DE";
const char* const kFull = "0123456789ABCDEF0123456789ABCDEF";

}  // namespace

TEST(TurboDecode, IdealSoftValuesDecodeFromEveryThird)
{
    for (const char* hex : {kShort, kFull}) {
        const Coded coded = Encode(hex);
        for (int third = 0; third < 3; ++third)
            EXPECT_TRUE(DecodesTo(StartingAtThird(coded.symbols, third), coded.bytes)) << hex << " third " << third;
    }
}

// Additive Gaussian noise of sigma 0.8 on the +-1 symbols (a raw symbol error
// rate of about 11 %): the turbo code still recovers every payload.
TEST(TurboDecode, GaussianNoiseStillDecodes)
{
    std::mt19937 random(2024);
    std::normal_distribution<double> noise(0.0, 0.8);
    for (const char* hex : {kShort, kFull}) {
        const Coded coded = Encode(hex);
        for (int trial = 0; trial < 10; ++trial) {
            std::vector<double> soft = coded.symbols;
            for (double& v : soft) v += noise(random);
            // The trial number also picks the starting third, so ten trials cover each rotation at
            // least three times.
            EXPECT_TRUE(DecodesTo(StartingAtThird(soft, trial % 3), coded.bytes)) << hex << " trial " << trial;
        }
    }
}

// Silence reads -1 in every block; those decode to all-zero bits, whose CRC
// checks. An all-zero payload must count as no mark.
TEST(TurboDecode, SilenceAndNoiseGiveNoPayload)
{
    qel::WatermarkEngine engine(44100, 2);
    std::vector<std::uint8_t> payload;
    for (int digits : {4, 32}) {
        // An all-zero message passes because this CRC starts at 0 and has no final xor, so its CRC
        // is 0 too.
        const std::vector<double> silence(qel::payload::CodedLength(digits), -1.0);
        EXPECT_FALSE(engine.DecodePayload(silence, payload)) << digits;
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int trial = 0; trial < 10; ++trial) {
        std::vector<double> soft(qel::payload::CodedLength(32));
        for (double& v : soft) v = uniform(random);
        EXPECT_FALSE(engine.DecodePayload(soft, payload)) << trial;
    }
}

TEST(TurboDecode, DecodedBitsOnlyAfterDecode)
{
    // 64 must match the text below: 12 digits * 4 + 16 CRC bits. Decode receives a bare pointer,
    // so the size given here decides how many symbols belong to it, 3 * 66 = 198.
    qel::TurboCodec codec(64);
    std::vector<int> bits;
    EXPECT_FALSE(codec.GetDecoded(bits));
    const Coded coded = Encode("1234567890AB");
    codec.Decode(coded.symbols.data());
    ASSERT_TRUE(codec.GetDecoded(bits));
    EXPECT_EQ(qel::payload::PackBits(bits).front(), 0x12);
}
