/*
 * Follows a payload from hexadecimal text to bytes, to information bits with a CRC, and on to the
 * symbols of the turbo code. Expected results come from literal tables or from small restatements
 * of the algorithms written in the tests, so the library is not checked against itself.
 * ReferenceCrc is first tied to a known check value and then serves as the yardstick for the other
 * CRC checks.
 */
#include "watermark/QelDll/engine/Crc16.h"
#include "watermark/QelDll/engine/PayloadFormat.h"
#include "watermark/QelDll/engine/TurboCodec.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace payload = qel::payload;

namespace {

// Bit-by-bit CRC-16 (polynomial 0x8005, init 0, no reflection, no xor out),
// written independently of the table-driven one.
std::uint16_t ReferenceCrc(const std::vector<std::uint8_t>& data)
{
    std::uint32_t crc = 0;
    for (std::uint8_t byte : data) {
        for (int bit = 7; bit >= 0; --bit) {
            // The outgoing register bit meets the next data bit, highest bit first, and must be
            // read before the shift discards it. For the single byte 0x01 only the last step sets
            // top, which gives 0x8005.
            const bool top = ((crc >> 15) & 1) ^ ((byte >> bit) & 1);
            crc = (crc << 1) & 0xFFFF;
            if (top) crc ^= 0x8005;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

}  // namespace

TEST(PayloadCoding, Crc16UmtsMatchesItsCheckValueAndAReference)
{
    const std::vector<std::uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ReferenceCrc(check), 0xFEE8);
    EXPECT_EQ(qel::Crc16Umts(check.data(), check.size()), 0xFEE8);
    // With no data the result is the initial value, 0.
    EXPECT_EQ(qel::Crc16Umts(nullptr, 0), 0);

    std::mt19937 random(5);
    for (int n = 1; n < 40; ++n) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        ASSERT_EQ(qel::Crc16Umts(data.data(), data.size()), ReferenceCrc(data)) << n;
    }
}

TEST(PayloadCoding, HexTextToBytes)
{
    struct Case {
        const char* text;
        int digits;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"00ff", 4, {0x00, 0xFF}},     {"A1b2", 4, {0xA1, 0xB2}},
        {"zz9G", 4, {0x00, 0x90}},      // non-hexadecimal characters count as 0
        {"12", 6, {0x12, 0x00, 0x00}},  // short text: padded with zero digits
        {"123456", 4, {0x12, 0x34}},    // long text: cut at digitCount
    };
    for (const Case& c : cases) EXPECT_EQ(payload::HexToBytes(c.text, c.digits), c.bytes) << c.text;
}

TEST(PayloadCoding, InformationBitsAreLeastSignificantFirstThenCrc)
{
    // The CRC of 00 FF is 0x0202, so in the second half only bits 17 and 25 are set, and packing
    // gives 00 FF 02 02.
    const std::vector<std::uint8_t> bytes = payload::HexToBytes("00ff", 4);
    const std::vector<int> bits = payload::InformationBitsOf(bytes);
    ASSERT_EQ(bits.size(), 32u);
    const std::vector<int> head(bits.begin(), bits.begin() + 16);
    EXPECT_EQ(head, std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
    const std::uint16_t crc = ReferenceCrc(bytes);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(bits[16 + j], (crc >> j) & 1) << j;
    EXPECT_EQ(payload::PackBits(bits),
              (std::vector<std::uint8_t>{0x00, 0xFF, std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8)}));
}

TEST(PayloadCoding, CodeLengths)
{
    // Columns are digits, information bits, trellis length and coded length. For 32 digits: 32 * 4
    // + 16 CRC bits = 144, plus 2 tail bits = 146, times 3 rows = 438.
    const int cases[][4] = {{32, 144, 146, 438}, {12, 64, 66, 198}};
    for (const auto& c : cases) {
        EXPECT_EQ(payload::InformationBits(c[0]), c[1]);
        EXPECT_EQ(payload::TrellisLength(c[0]), c[2]);
        EXPECT_EQ(payload::CodedLength(c[0]), c[3]);
    }
}

TEST(PayloadCoding, InterleaverIsOneFixedPermutation)
{
    // Two codecs stand for the embedding and the detecting side, which each build their own table
    // and can only understand each other if the tables are equal.
    qel::TurboCodec a(144), b(144);
    a.BuildInterleaver();
    b.BuildInterleaver();
    ASSERT_EQ(a.Interleaver().size(), 146u);
    EXPECT_EQ(a.Interleaver(), b.Interleaver());
    std::vector<int> sorted = a.Interleaver();
    std::sort(sorted.begin(), sorted.end());
    // Equality with 0..145 after sorting proves that each index occurs exactly once, tail
    // positions included.
    for (int i = 0; i < 146; ++i) ASSERT_EQ(sorted[i], i);
    // Not the identity, nor close to it.
    int fixedPoints = 0;
    // A random permutation has one fixed point on average, so the limit of 10 leaves ample room.
    for (int i = 0; i < 146; ++i) fixedPoints += a.Interleaver()[i] == i;
    EXPECT_LT(fixedPoints, 10);
}

// The encoder against a direct restatement of the code: systematic row with a
// terminating tail, parity of the first encoder, parity of the second over
// the interleaved systematic row.
TEST(PayloadCoding, EncoderOutputAndTermination)
{
    std::mt19937 random(11);
    for (int k : {32, 144}) {
        std::vector<int> bits(k);
        for (int& b : bits) b = random() & 1;
        qel::TurboCodec codec(k);
        std::vector<int> symbols;
        EXPECT_FALSE(codec.GetEncoded(symbols));
        codec.Encode(bits.data());
        ASSERT_TRUE(codec.GetEncoded(symbols));
        const int L = k + 2;
        ASSERT_EQ(static_cast<int>(symbols.size()), 3 * L);

        auto run = [](const std::vector<int>& in, bool terminate, int k, std::vector<int>& sys, std::vector<int>& par) {
            int r1 = 0, r2 = 0;  // register: r1 newest
            for (std::size_t i = 0; i < in.size(); ++i) {
                // In the tail the input equals r1 ^ r2, which makes fb 0, so two steps empty the
                // register. From r1 = 1, r2 = 0 the tail bits are 1 and 1.
                const int d = (terminate && static_cast<int>(i) >= k) ? (r1 ^ r2) : in[i];
                const int fb = d ^ r1 ^ r2;
                sys.push_back(d);
                par.push_back(fb ^ r2);
                // r2 must take the old r1 before r1 is overwritten.
                r2 = r1;
                r1 = fb;
            }
            return r1 == 0 && r2 == 0;
        };
        std::vector<int> padded = bits;
        // The two added zeros only hold the places; run puts the real tail bits into sys1.
        padded.resize(L, 0);
        std::vector<int> sys1, par1, sys2, par2;
        EXPECT_TRUE(run(padded, true, k, sys1, par1)) << "tail must end in state 0";
        std::vector<int> interleaved(L);
        // Reads from sys1 and not from padded, because the second encoder must see the real tail
        // bits.
        for (int i = 0; i < L; ++i) interleaved[i] = sys1[codec.Interleaver()[i]];
        // The second encoder gets no tail of its own, so its end state is open and the returned
        // value is not used.
        run(interleaved, false, L, sys2, par2);
        // The three rows are interleaved symbol by symbol, with bit 0 sent as -1 and bit 1 as +1.
        for (int i = 0; i < L; ++i) {
            ASSERT_EQ(symbols[3 * i], 2 * sys1[i] - 1) << i;
            ASSERT_EQ(symbols[3 * i + 1], 2 * par1[i] - 1) << i;
            ASSERT_EQ(symbols[3 * i + 2], 2 * par2[i] - 1) << i;
        }
    }
}
