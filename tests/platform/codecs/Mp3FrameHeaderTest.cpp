// The rate an MP3 copy is written at, for every MPEG version's sample rates.
#include "platform/codecs/Mp3FrameHeader.h"

#include <gtest/gtest.h>
#include <utility>

using plenk::codecs::HighestMp3CopyBitRate;
using plenk::codecs::Mp3CopyBitRate;

TEST(Mp3FrameHeader, CopyRateIsTheNearestTheEncoderTakesAboveTheFloorItsTableReaches)
{
    struct Case {
        int sampleRate;
        double average;
        int copy;
    };
    const Case cases[] = {
        {44100, 96, 128},   // raised to the floor
        {44100, 200, 192},  // the nearest
        {48000, 400, 320},  // the table's top
        {22050, 140, 128},  // 144 is no rate the encoder takes
        {24000, 150, 160},
        {16000, 8, 128},
        {8000, 8, 64},  // MPEG-2.5 stops at 64: its top is the floor
        {11025, 64, 64},
        {12000, 160, 64},
        {44056, 128, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mp3CopyBitRate(c.sampleRate, c.average, 128), c.copy) << c.sampleRate << " Hz, " << c.average;
}

TEST(Mp3FrameHeader, HighestCopyRateIsTheTopOfTheTableTheEncoderTakes)
{
    const std::pair<int, int> cases[] = {{48000, 320}, {44100, 320}, {32000, 320}, {24000, 160},
                                         {16000, 160}, {11025, 64},  {8000, 64},   {44056, 0}};
    for (const auto& [sampleRate, highest] : cases) EXPECT_EQ(HighestMp3CopyBitRate(sampleRate), highest) << sampleRate;
}
