// The video spot pane's time codes: which texts are time codes, the
// clip-duration table and the end of message computed from the start.
#include "upload/metadata/order/OrderTimecodes.h"

#include <gtest/gtest.h>

using namespace plenk;

TEST(OrderTimecodes, TimecodeTextAllowsLettersDigitsAndColonsOnly)
{
    struct Row {
        const char* text;
        bool expected;
    };
    const Row rows[] = {
        {"01:00:10:05", true},  {"", true},
        {"ab:cd", true},        {"0100", true},
        {"01:00:10:0 ", false}, {"  :  :  :  ", false},
        {"01-00-10-05", false}, {"01:00:10:05.", false},
    };
    for (const Row& row : rows) EXPECT_EQ(IsTimecodeText(row.text), row.expected) << '"' << row.text << '"';
    EXPECT_TRUE(IsBlankTimecode("  :  :  :  "));
    EXPECT_FALSE(IsBlankTimecode(""));
    EXPECT_FALSE(IsBlankTimecode("  :  :  :   "));
}

TEST(OrderTimecodes, ClipDurationChangeSetsLengthAndEnd)
{
    struct Row {
        const char* start;
        int position;
        const char* lom;
        const char* eom;
    };
    const Row rows[] = {
        {"01:00:10:05", 2, "00:00:30:00", "01:00:40:05"},  // "30"
        {"00:59:45:12", 2, "00:00:30:00", "01:00:15:12"},  // across the hour
        {"", 1, "00:00:15:00", "00:00:15:00"},             // empty start counts as zero
        {"  :  :  :  ", 1, "00:00:15:00", "00:00:15:00"},  // so does the blank mask
        {"00:00:00:00", 5, "00:02:00:00", "00:02:00:00"},  // "120"
        {"00:00:00:00", 4, "00:01:00:00", "00:01:00:00"},  // "60"
        {"00:00:50:00", 3, "00:00:45:00", "00:01:35:00"},  // "45"
        {"01:00:10:05", 6, "00:05:00:00", "01:05:10:05"},  // "300": five minutes after the start
        {"01:00:10:05", 0, "00:00:00:00", "01:00:10:05"},  // empty entry adds nothing
        {"23:59:59:29", 1, "00:00:15:00", "24:00:14:29"},  // hours go past a day
    };
    for (const Row& row : rows) {
        const auto times = ClipDurationChangeTimes(1, row.position, row.start);
        ASSERT_TRUE(times) << row.start << " @" << row.position;
        EXPECT_EQ(times->lengthOfMessage, row.lom) << row.start << " @" << row.position;
        ASSERT_TRUE(times->endOfMessage);
        EXPECT_EQ(*times->endOfMessage, row.eom) << row.start << " @" << row.position;
    }
}

TEST(OrderTimecodes, ClipDurationChangeDoesNothingWithoutQualifierOrRow)
{
    EXPECT_FALSE(ClipDurationChangeTimes(0, 2, "01:00:10:05"));
    EXPECT_FALSE(ClipDurationChangeTimes(1, -1, "01:00:10:05"));  // no selection
    EXPECT_FALSE(ClipDurationChangeTimes(1, 7, "01:00:10:05"));   // "(MultiValues)" appended to the list
}

TEST(OrderTimecodes, StartShowingMultiValuesKeepsEnd)
{
    const auto times = ClipDurationChangeTimes(1, 2, "(multivalues)");
    ASSERT_TRUE(times);
    EXPECT_EQ(times->lengthOfMessage, "00:00:30:00");
    EXPECT_FALSE(times->endOfMessage);
}

TEST(OrderTimecodes, EndOfMessageReadsPartlyTypedStarts)
{
    struct Row {
        const char* start;
        int added;
        const char* eom;
    };
    const Row rows[] = {
        {"1 :2 :3 :4 ", 0, "01:02:03:04"},   // blanks after the digits
        {"01:00:10:5 ", 30, "01:00:40:05"},  // last digit left blank
        {"ab:cd:ef:gh", 15, "00:00:15:00"},  // letters count as zero
        {"12", 0, "00:00:00:12"},            // no colons: frames only
        {"10:05", 0, "10:00:00:05"},         // one colon: hours, then frames
        {"00:00:10:120", 0, "00:00:10:00"},  // frames above 99 are written "00"
        {"01:00:10:05", 15, "01:00:25:05"},
        {"99999999999999:00:00:00", 0, "9999999999:00:00:00"},  // capped, no overflow
    };
    for (const Row& row : rows) EXPECT_EQ(EndOfMessageText(row.start, row.added), row.eom) << row.start;
}

TEST(OrderTimecodes, ComputeMessageTimesFromStoredLength)
{
    struct Row {
        const char* length;
        const char* lom;
        const char* eom;
    };
    const Row rows[] = {
        {"30", "00:00:30:00", "01:00:40:05"},    {"120", "00:02:00:00", "01:02:10:05"},
        {"300", "00:05:00:00", "01:05:10:05"},   {"", "00:00:00:00", "01:00:10:05"},
        {"00:30", "00:00:00:00", "01:00:10:05"},  // not a row: zero length, nothing added
    };
    for (const Row& row : rows) {
        std::string lom = "keep", eom = "keep";
        ComputeMessageTimes(1, row.length, "01:00:10:05", lom, eom);
        EXPECT_EQ(lom, row.lom) << row.length;
        EXPECT_EQ(eom, row.eom) << row.length;
    }
    std::string lom = "00:00:09:00", eom = "01:00:19:05";
    ComputeMessageTimes(0, "30", "01:00:10:05", lom, eom);
    EXPECT_EQ(lom, "00:00:09:00");
    EXPECT_EQ(eom, "01:00:19:05");
}
