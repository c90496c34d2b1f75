/*
 * Checks how a daily download period is read from text and whether a time of day falls inside it.
 * One table takes single fields out of clock texts, including incomplete ones; the other passes
 * start, end and current time together. The current time is always given by the table, so the
 * results don't depend on the clock.
 */
#include "core/util/DownloadPeriod.h"

#include <gtest/gtest.h>

using namespace plenk;

TEST(DownloadPeriod, ParseTimeField)
{
    // Parts 0, 1 and 2 are hour, minute and second. The second is what follows the last colon, so
    // "7:5" has hour 7, second 5 and no minute, and "12" is 12 seconds.
    struct Case {
        int part;
        const char* text;
        int expected;
    } cases[] = {
        {0, "08:30:15", 8}, {1, "08:30:15", 30}, {2, "08:30:15", 15}, {3, "08:30:15", 0}, {0, "7:5", 7},
        {1, "7:5", 0},      {2, "7:5", 5},       {0, "", 0},          {0, "12", 0},       {1, "12", 0},
        {2, "12", 12},      {0, "ab:30:15", 0},  {1, "1:2:3:4", 2},   {2, "1::", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTimeField(c.part, c.text), c.expected) << c.part << " " << c.text;
}

TEST(DownloadPeriod, EndsIncludedAndMidnightWrap)
{
    // Past midnight either side is enough: 23:00 is after the 22:00 start and 05:00 is before the
    // 06:00 end, while 12:00 is neither.
    struct Case {
        const char* start;
        const char* end;
        TimeOfDay now;
        bool within;
    } cases[] = {
        {"08:00:00", "17:30:00", {8, 0, 0}, true},
        {"08:00:00", "17:30:00", {17, 30, 0}, true},
        {"08:00:00", "17:30:00", {17, 30, 1}, false},
        {"08:00:00", "17:30:00", {7, 59, 59}, false},
        {"08:00:00", "17:30:00", {12, 0, 0}, true},
        // A period whose end is before its start runs past midnight.
        {"22:00:00", "06:00:00", {23, 0, 0}, true},
        {"22:00:00", "06:00:00", {5, 0, 0}, true},
        {"22:00:00", "06:00:00", {22, 0, 0}, true},
        {"22:00:00", "06:00:00", {6, 0, 0}, true},
        {"22:00:00", "06:00:00", {12, 0, 0}, false},
        {"22:00:00", "06:00:00", {6, 0, 1}, false},
        // Equal ends: the whole day.
        {"00:00:00", "00:00:00", {13, 14, 15}, true},
        {"09:00:00", "09:00:00", {3, 0, 0}, true},
        // A time of day that could not be read lies outside a real period.
        {"08:00:00", "17:30:00", {-1, -1, -1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWithinDownloadPeriod(c.start, c.end, c.now), c.within)
            << c.start << "-" << c.end << " at " << c.now.hour << ":" << c.now.minute << ":" << c.now.second;
}
