// The ids of a delivery reply, read from text that may not be a document at all.
#include "download/workflow/DownloadCycle.h"

#include <gtest/gtest.h>
#include <string>

using namespace plenk;

namespace {

// Each id is read on its own: in the "unclosed" row the media value id is lost, yet the release id
// 3 after it is still found.
TEST(DeliveryIdsTest, ReadsTheFirstWellFormedNumberOfEachElement)
{
    struct Case {
        const char* name;
        std::string reply;
        // What the reader must return; 0 and -1 mean that no well-formed number was found.
        int mediaValueId, releaseId;
    };
    // Length decides, not value: 1234567890 would fit a 32-bit int, yet its ten digits give 0,
    // while nine digits pass. A malformed element is skipped, so "x1" gives way to the 8 after it.
    const Case cases[] = {
        {"both", "<Download><MediaValueID>11</MediaValueID><ReleaseID>77</ReleaseID></Download>", 11, 77},
        {"blanks around", "<MediaValueID> \t\r\n42 \n</MediaValueID><ReleaseID>\n-5\n</ReleaseID>", 42, -5},
        {"none", "<Download><Audio/></Download>", 0, -1},
        {"empty", "", 0, -1},
        {"not a number first", "<MediaValueID>x1</MediaValueID><MediaValueID>8</MediaValueID>", 8, -1},
        {"ten digits", "<MediaValueID>1234567890</MediaValueID><ReleaseID>123456789</ReleaseID>", 0, 123456789},
        {"unclosed", "<MediaValueID>12<ReleaseID>3</ReleaseID>", 0, 3},
        {"minus alone", "<MediaValueID>-</MediaValueID>", 0, -1},
        {"two minus", "<MediaValueID>--4</MediaValueID>", 0, -1},
        {"other case", "<mediavalueid>4</mediavalueid>", 0, -1},
        {"cut short", "<Download><MediaValueID>19", 0, -1},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since the expectations let the remaining rows run.
        SCOPED_TRACE(c.name);
        DeliveryIds ids = ReadDeliveryIds(c.reply);
        EXPECT_EQ(ids.mediaValueId, c.mediaValueId);
        EXPECT_EQ(ids.releaseId, c.releaseId);
    }
}

// A reply padded with blanks once overflowed the stack of the window thread.
TEST(DeliveryIdsTest, LongRunsOfBlanksNeitherCrashNorConfuseTheReader)
{
    const std::string blanks(30000, ' ');
    EXPECT_EQ(ReadDeliveryIds("<Download><MediaValueID>" + blanks + "31" + blanks + "</MediaValueID>" +
                              "<ReleaseID>9</ReleaseID></Download>")
                  .mediaValueId,
              31);
    // Here the blanks run to the end of the text with no closing tag, so the 31 must not count.
    DeliveryIds open = ReadDeliveryIds("<Download><MediaValueID>31" + blanks);
    EXPECT_EQ(open.mediaValueId, 0);
    EXPECT_EQ(open.releaseId, -1);
}

}  // namespace
