// Block codecs 1 and 3: the caller streams PCM through the engine.
#include "tests/watermark/QelDll/JobProbe.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace plenk::test;

namespace {

// 16-bit stereo pink noise at 44.1 kHz, made by sox.
std::vector<int16_t> Noise(const TempDir& dir, double seconds)
{
    const std::string raw = dir / "noise.raw";
    Sox("-n -t raw -e signed -b 16 -r 44100 -c 2 " + Quote(raw) + " synth " + std::to_string(seconds) +
        " pinknoise vol 0.3");
    const std::string bytes = ReadFile(raw);
    // A sample is two bytes and the channels take turns, so one second gives 88,200 entries, left
    // and right in turn.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

}  // namespace

TEST(BlockCodecs, CodecOneHoldsWhatIsNotAWholeBlock)
{
    TempDir dir;
    JobProbe probe;
    fnQel_SetEncodedInformation(kPayload, 32);
    ASSERT_EQ(fnQel_InitBlockCodec(1, 44100, 2, 3000), 1);
    std::vector<int16_t> samples(3000, 100);
    int32_t count = -1;
    int16_t* out = nullptr;
    fnQel_RunBlockEncode(samples.data(), 3000, &count, &out);
    // The first 3,000 samples give nothing back. With 6,000 taken in, 3,528 come out, which is
    // 1,764 per channel or 40 ms at 44.1 kHz. The call without input then hands over the other
    // 2,472, so no sample is lost.
    EXPECT_EQ(count, 0);
    fnQel_RunBlockEncode(samples.data(), 3000, &count, &out);
    EXPECT_EQ(count, 3528);
    fnQel_RunBlockEncode(samples.data(), 0, &count, &out);
    EXPECT_EQ(count, 2472);  // the rest, unmarked
    EXPECT_EQ(out[0], 100);
    // Ended after a few seconds of audio: reported as too short.
    EXPECT_EQ(fnQel_UninitBlockCodec(), 1);
    EXPECT_EQ(probe.End().message, WM_WATERMARK_ERROR);
    EXPECT_EQ(static_cast<int32_t>(probe.End().wParam), QEL_STATUS_TOO_SHORT);
    // 24 bits are accepted in the test further down; 20 bits are turned down with 0.
    EXPECT_EQ(fnQel_InitBlockCodec3(1, 44100, 2, 20, 3000), 0);
}

TEST(BlockCodecs, CodecOneEmbedsAndDetectsInPiecesOfAnySize)
{
    TempDir dir;
    JobProbe probe;
    const std::vector<int16_t> in = Noise(dir, 25);
    fnQel_SetEncodedInformation(kPayload, 32);
    ASSERT_EQ(fnQel_InitBlockCodec(1, 44100, 2, 5000), 1);
    std::vector<int16_t> marked;
    // The bound is <= so that one more round runs with `at` at the very end: n is 0 there, and
    // that empty call fetches what the codec still holds. Pieces of 4,999 are odd, so a piece can
    // end between a left sample and its right one.
    for (std::size_t at = 0; at <= in.size();) {
        const int32_t n = static_cast<int32_t>(std::min<std::size_t>(4999, in.size() - at));
        int32_t count = 0;
        int16_t* out = nullptr;
        fnQel_RunBlockEncode(in.data() + at, n, &count, &out);
        marked.insert(marked.end(), out, out + count);
        if (n == 0) break;
        at += n;
    }
    EXPECT_EQ(fnQel_UninitBlockCodec(), 1);
    EXPECT_TRUE(probe.Messages().empty());
    ASSERT_EQ(marked.size(), in.size());

    char text[QEL_TEXT_LIMIT] = "";
    fnQel_SetEncodedInformation(text, 32);
    ASSERT_EQ(fnQel_InitBlockCodec(0, 44100, 2, 5000), 1);
    for (std::size_t at = 0; at < marked.size(); at += 777)
        fnQel_RunBlockDecode(marked.data() + at, static_cast<int32_t>(std::min<std::size_t>(777, marked.size() - at)));
    uint16_t detected = 0;
    fnQel_GetDetectedStatus(&detected);
    EXPECT_EQ(detected, 1);
    EXPECT_EQ(fnQel_GetEncodedInformation(text), 1);
    EXPECT_STREQ(text, kPayload);
    fnQel_RunBlockDecode(in.data(), 5000);  // after a find: nothing more is done
    fnQel_GetEncodedInformation(text);
    EXPECT_STREQ(text, kPayload);
    fnQel_UninitBlockCodec();
}

TEST(BlockCodecs, CodecThreeTakesTwentyFourBitBytes)
{
    TempDir dir;
    JobProbe probe;
    const std::string raw = dir / "in24.raw";
    Sox("-n -t raw -e signed -b 24 -r 48000 -c 1 " + Quote(raw) + " synth 25 pinknoise vol 0.3");
    const std::string in = ReadFile(raw);
    fnQel_SetEncodedInformation(kPayload, 32);
    ASSERT_EQ(fnQel_InitBlockCodec3(1, 48000, 1, 24, 9000), 1);
    std::string marked;
    for (std::size_t at = 0;; at += 9000) {
        // 25 seconds of 48,000 three-byte samples are 3,600,000 bytes, or 400 full pieces; the
        // 401st call has n = 0 and fetches the rest. The inner std::min keeps the unsigned
        // subtraction from wrapping should `at` step past the end.
        const int32_t n = static_cast<int32_t>(std::min<std::size_t>(9000, in.size() - std::min(at, in.size())));
        int32_t size = 0;
        uint8_t* out = nullptr;
        fnQel_RunBlockEncode3(reinterpret_cast<const uint8_t*>(in.data() + at), n, &size, &out);
        marked.append(reinterpret_cast<const char*>(out), size);
        if (n == 0) break;
    }
    fnQel_UninitBlockCodec3();
    ASSERT_EQ(marked.size(), in.size());
    char text[QEL_TEXT_LIMIT] = "";
    fnQel_SetEncodedInformation(text, 32);
    ASSERT_EQ(fnQel_InitBlockCodec3(0, 48000, 1, 24, 9000), 1);
    // The whole marked stream goes in with one call, far more than the 9,000 bytes named when the
    // codec was set up.
    fnQel_RunBlockDecode3(reinterpret_cast<const uint8_t*>(marked.data()), static_cast<int32_t>(marked.size()));
    EXPECT_EQ(fnQel_GetEncodedInformation(text), 1);
    EXPECT_STREQ(text, kPayload);
    fnQel_UninitBlockCodec3();
}
