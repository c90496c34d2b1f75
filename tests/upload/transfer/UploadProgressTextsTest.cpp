/*
 * Checks the upload's arithmetic and wording by plain calls with fixed inputs, without a service,
 * a window or a thread. Most tests walk a table of cases, and SCOPED_TRACE names the case in a
 * failure message. The values sit mainly at the edges where a rounding, a cut or a choice of
 * result changes.
 */
#include "upload/transfer/ChunkedUpload.h"
#include "upload/transfer/UploadProgressTexts.h"
#include "upload/transfer/UploadTypes.h"

#include <gtest/gtest.h>

using namespace plenk;

TEST(UploadProgressTexts, OverallPercentOfTheRunningFile)
{
    struct Case {
        int index;
        double percent;
        int files;
        int shown;
    };
    // Finished files count in full and the running one by its share: index 2 at 100 of 3 files
    // gives (200 + 100) / 3 = 100.
    for (const auto& c : {Case{0, 37, 1, 37},     // one file mirrors its own bar
                          Case{1, 50, 3, 50},     // 33.33 + 16.67
                          Case{0, 50, 4, 12},     // 12.5 exactly is not rounded up
                          Case{0, 50.04, 4, 13},  // 12.51
                          Case{2, 100, 3, 100}}) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.percent) + " of " + std::to_string(c.files));
        EXPECT_EQ(OverallPercent(c.index, c.percent, c.files), c.shown);
    }
    // Here the fraction is dropped, not rounded: two of three files make 66.67, shown as 66.
    EXPECT_EQ(FinishedOverallPercent(0, 3), 33);
    EXPECT_EQ(FinishedOverallPercent(1, 3), 66);
    EXPECT_EQ(FinishedOverallPercent(2, 3), 100);
    EXPECT_EQ(FinishedOverallPercent(0, 1), 100);
}

TEST(UploadProgressTexts, TimeRemainingFromTheRate)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // 1,000 bytes a second; `seconds` of bytes left.
    for (const auto& c :
         {Case{9, "00:00:09"}, Case{8.2, "00:00:09"}, Case{59, "00:00:59"}, Case{60, "00:01:00"}, Case{90, "00:01:30"},
          Case{3600, "01:00:00"}, Case{7200, "02:00:00"}, Case{3725, "01:02:05"}}) {
        SCOPED_TRACE(c.seconds);
        const auto left = static_cast<std::int64_t>(c.seconds * 1000);
        // The 500 bytes already sent are taken off the total, and 2,000 bytes in 2 s give the
        // rate. A started second counts as whole: 8,200 bytes left take 8.2 s, shown as 9.
        EXPECT_EQ(TimeRemainingText(left + 500, 500, 2000, 2.0), std::string("Estimated Time Remaining: ") + c.text);
    }
    EXPECT_EQ(TimeRemainingText(1000, 0, 0, 1.0), "");  // nothing measured: the text stays
}

TEST(UploadProgressTexts, TimeRemainingFromThePercent)
{
    EXPECT_EQ(TimeRemainingFromPercentText(1, 50), "");  // before 2 s nothing changes
    // The time left is the elapsed time scaled by what remains: 10 s at 50 percent leaves another
    // 10 s. From one minute on, a single-digit minute is padded with a space, hence the two spaces
    // in the next case.
    EXPECT_EQ(TimeRemainingFromPercentText(10, 50), "Estimated Time Remaining: 00:10");
    EXPECT_EQ(TimeRemainingFromPercentText(60, 50), "Estimated Time Remaining:  1:00");
    EXPECT_EQ(TimeRemainingFromPercentText(750, 50), "Estimated Time Remaining: 12:30");
}

TEST(UploadProgressTexts, ResultBalloonCutsLongTexts)
{
    const std::string title21 = "Twenty-one characters";
    ASSERT_EQ(title21.size(), 21u);
    // A title over 20 characters keeps its first 17 and gets three dots, 20 in all; one of exactly
    // 20 stays whole. An empty artist still takes up its line.
    EXPECT_EQ(ResultBalloonText(kFileUploaded, title21, "Band"), "Upload Compete:\nTwenty-one charac...\nBand\n");
    EXPECT_EQ(ResultBalloonText(kFileFailed, title21.substr(0, 20), ""), "Upload Failed:\nTwenty-one character\n\n");
    EXPECT_EQ(CurrentFileText("", "Song"), "Uploading: Unknown - Song");
}

TEST(UploadProgressTexts, ResultRules)
{
    struct Case {
        int failures, files;
        bool release, cancelled;
        int result;
    };
    // Failures are weighed before the cancel, which decides only when there are none. That all
    // files failed is told apart from some only for a release: 3 of 3 without one gives
    // kUploadSomeFailed.
    for (const auto& c : {Case{0, 3, false, false, kUploadAllNoRelease}, Case{0, 3, true, false, kUploadAllNoRelease},
                          Case{3, 3, true, false, kUploadAllFailedRelease}, Case{3, 3, false, false, kUploadSomeFailed},
                          Case{1, 3, true, false, kUploadSomeFailedRelease}, Case{1, 3, false, false, kUploadSomeFailed},
                          Case{0, 3, false, true, kUploadCancelled}, Case{0, 3, true, true, kUploadCancelled},
                          // A failure before the cancel is reported, so the user learns of it.
                          Case{1, 3, false, true, kUploadSomeFailed}, Case{3, 3, true, true, kUploadAllFailedRelease},
                          Case{-1, 3, false, false, kUploadOtherEnd}}) {
        SCOPED_TRACE(std::to_string(c.failures) + (c.release ? " release" : "") + (c.cancelled ? " cancelled" : ""));
        EXPECT_EQ(UploadResultOf(c.failures, c.cancelled, c.files, c.release), c.result);
    }
}

TEST(ChunkedUpload, ChunkCountIsAnExactCeiling)
{
    struct Case {
        std::int64_t size, chunks;
    };
    // A chunk holds 2,097,152 bytes, and one byte beyond a full chunk needs another: 33,554,432
    // bytes fill 16 exactly, one more makes 17. The last size is 2,560 full chunks and one byte,
    // too large for 32 bits, so it would expose a narrower type.
    for (const auto& c : {Case{0, 0}, Case{1, 1}, Case{2097152, 1}, Case{2097153, 2}, Case{33554432, 16},
                          Case{33554433, 17}, Case{5368709121, 2561}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(ChunkCountOf(c.size), c.chunks);
    }
}
