// Speed texts, track lengths and row names, and the progress values.
#include "tools/optical/DiscTrackRows.h"
#include "tools/optical/DriveProgressValues.h"

#include <gtest/gtest.h>

namespace plenk {
namespace {

TEST(DriveValues, SpeedTextsFollowTheSeventeenRanges)
{
    struct Case {
        int speed;
        const char* burning;
    };
    // The values sit at the edges of the ranges: 176 is the last 1X speed and 177 the first 2X,
    // 9151 is the last known one and 9152 is unknown. The factor is the label of the range and not
    // a quotient, so 2400 reads as 16X.
    const Case cases[] = {
        {0, "Burning Speed: Unknown"},
        {-1, "Burning Speed: Unknown"},
        {9152, "Burning Speed: Unknown"},
        {1, "Burning Speed: 1X @ 1 KB/Sec"},
        {176, "Burning Speed: 1X @ 176 KB/Sec"},
        {177, "Burning Speed: 2X @ 177 KB/Sec"},
        {1056, "Burning Speed: 6X @ 1056 KB/Sec"},
        {2400, "Burning Speed: 16X @ 2400 KB/Sec"},
        {9151, "Burning Speed: 52X @ 9151 KB/Sec"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatBurningSpeed(c.speed), c.burning) << c.speed;
        // Formatting also stores the text, and BurningSpeedText returns the one formatted last.
        EXPECT_EQ(BurningSpeedText(), c.burning);
        std::string ripping = c.burning;
        ripping.replace(0, 7, "Ripping");
        EXPECT_EQ(FormatRippingSpeed(c.speed), ripping);
    }
}

TEST(DriveValues, TrackLengthBorrowsOneSecondForAnEarlierFrame)
{
    // Frame 5 is earlier than frame 70, so one second is borrowed: 6:10 becomes 6:09, and 6:09
    // less 2:59 is 3:10. Leftover frames are dropped.
    EXPECT_EQ(TrackLengthText({2, 59, 70}, {6, 10, 5}), "03:10");
    EXPECT_EQ(TrackLengthText({0, 2, 0}, {3, 12, 0}), "03:10");
    EXPECT_EQ(TrackLengthText({0, 2, 0}, {0, 47, 0}), "00:45");
    // Minutes run past 99 and are not turned into hours.
    EXPECT_EQ(TrackLengthText({0, 2, 0}, {101, 2, 0}), "101:00");
    EXPECT_EQ(TrackRowName(9), "Track09");
    EXPECT_EQ(TrackRowName(10), "Track10");
    // 14250 + 150 = 14400 frames, or 192 seconds at 75 a second. That is 3:12 and frame 0, packed
    // here into 31200.
    const CdPosition p = PositionOfLba(14250);
    EXPECT_EQ(p.minute * 10000 + p.second * 100 + p.frame, 31200);
}

TEST(DriveValues, ProgressIgnoresAZeroTotalAndOtherNotifications)
{
    // The total comes before the part done: 50 of 200 is 25 percent. A zero total would divide by
    // zero, so it leaves the value alone. 2 of 3 is cut to 66, not rounded.
    StarBurnProgressCallback(kBurnNotification, 200, 50);
    EXPECT_EQ(BurnProgressPercent.load(), 25);
    StarBurnProgressCallback(kBurnNotification, 0, 10);
    EXPECT_EQ(BurnProgressPercent.load(), 25);
    StarBurnProgressCallback(kRipNotification, 3, 2);
    EXPECT_EQ(RipProgressPercent.load(), 66);
    // 7 is neither the burn nor the rip notification, so both values stay as they were.
    StarBurnProgressCallback(7, 3, 3);
    EXPECT_EQ(RipProgressPercent.load(), 66);
    EXPECT_EQ(BurnProgressPercent.load(), 25);
}

// The one estimate of the burn and rip windows.
TEST(DriveValues, EstimateOfTheTimeLeft)
{
    struct Case {
        double percent, elapsed;
        const char* text;
    };
    // Time left is elapsed * (100 - percent) / percent: 30 s at 25 percent leaves 90 s, shown as
    // 1:30. At 1 percent, 76 s leaves 7524 s, or 125:24, again without hours.
    const Case cases[] = {
        {25, 30, "Estimated Time Remaining:  1:30"},   // 90 s left
        {50, 100, "Estimated Time Remaining:  1:40"},  // 100 s left
        {50, 300, "Estimated Time Remaining:  5:00"},
        {50, 45, "Estimated Time Remaining: 00:45"},
        {10, 5, "Estimated Time Remaining: 00:45"},
        {10, 120, "Estimated Time Remaining: 18:00"},
        {1, 76, "Estimated Time Remaining: 125:24"},
        {1, 1, nullptr},     // under 2 seconds
        {50, 1.4, nullptr},  // rounds to 1 second
        {0, 30, nullptr},    // no progress yet
    };
    for (const Case& c : cases) {
        const auto text = EstimatedTimeText(c.percent, c.elapsed);
        if (!c.text)
            EXPECT_FALSE(text.has_value()) << c.percent << " " << c.elapsed;
        else
            EXPECT_EQ(text.value_or("none"), c.text);
    }
}

}  // namespace
}  // namespace plenk
