/*
 * Turns the numbers and names of a running upload into the percentages, texts and result code that
 * the window shows or returns. The functions keep no state, so each result depends on the
 * arguments alone. The two percent functions serve a file in progress and a file that has ended,
 * and the two time functions work from a measured byte rate or from elapsed time and percent.
 */
#include "upload/transfer/UploadProgressTexts.h"

#include "core/util/Formatted.h"
#include "upload/metadata/TransferFileArrays.h"
#include "upload/transfer/UploadTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plenk {
namespace {

// The format strings in TimeRemainingFromPercentText spell this prefix out again, so a change of
// wording must be made there too.
constexpr char kRemainingPrefix[] = "Estimated Time Remaining: ";

int RoundAboveHalf(double value)
{
    // Exactly one half rounds down: 37.5 gives 37, 37.6 gives 38.
    const double whole = std::trunc(value);
    return static_cast<int>(value - whole > 0.5 ? whole + 1 : whole);
}

std::string TwoDigits(std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

std::string CutForBalloon(const std::string& text)
{
    // A text of 20 bytes stays whole; one of 21 becomes 17 plus the dots, 20 again.
    return text.size() > 20 ? text.substr(0, 17) + "...\n" : text + "\n";
}

}  // namespace

int OverallPercent(int index, double percent, int fileCount)
{
    // Also keeps a count of 0 away from the division below.
    if (fileCount <= 1) return static_cast<int>(percent);
    const double step = 100.0 / fileCount;
    return RoundAboveHalf(index * step + percent * step / 100.0);
}

int FinishedOverallPercent(int index, int fileCount)
{
    if (fileCount <= 0 || index + 1 >= fileCount) return 100;
    // The integer division drops the remainder, so three files end at 33, 66 and then 100 through
    // the line above.
    return (index + 1) * (100 / fileCount);
}

std::string TimeRemainingText(std::int64_t total, std::int64_t done, std::int64_t bytes, double seconds)
{
    if (bytes <= 0 || seconds <= 0) return {};
    const double rate = static_cast<double>(bytes) / seconds;
    const double t = std::max<double>(0, static_cast<double>(total - done)) / rate;
    // The added second is cut back by the later cast: 3.3 s becomes 4.3 and shows 4. The cap keeps
    // a tiny rate from overflowing that cast.
    const double s = std::min(t == std::trunc(t) ? t : t + 1, 1e12);
    if (s < 60) return kRemainingPrefix + std::string("00:00:") + TwoDigits(static_cast<std::int64_t>(s));
    // Whole seconds split exactly, so 3,725 s shows 01:02:05 without rounding losses.
    const auto whole = static_cast<std::int64_t>(s);
    return kRemainingPrefix + TwoDigits(whole / 3600) + ":" + TwoDigits(whole % 3600 / 60) + ":" +
           TwoDigits(whole % 60);
}

std::string TimeRemainingFromPercentText(std::int64_t elapsedSeconds, double percent)
{
    if (elapsedSeconds < 2 || percent <= 0) return {};
    // Only whole percents still to go count: 30 s at 25 % gives 30 / 25 x 75 = 90 s, shown as "
    // 1:30".
    const double t = elapsedSeconds / percent * std::trunc(100 - percent);
    char text[96];
    if (t < 60) {
        std::snprintf(text, sizeof text, "Estimated Time Remaining: 00:%.2d", static_cast<int>(t));
    } else {
        const auto whole = static_cast<long long>(t);
        const int minutes = static_cast<int>(whole / 60);
        const int secs = static_cast<int>(whole % 60);
        // Both forms print the minutes right-aligned in two places.
        std::snprintf(text, sizeof text,
                      t / 60 < 10 ? "Estimated Time Remaining: %2.0d:%.2d" : "Estimated Time Remaining: %2.d:%.2d",
                      minutes, secs);
    }
    return text;
}

std::string CurrentFileText(const std::string& artist, const std::string& title)
{
    return "Uploading: " + UnknownIfEmpty(artist) + " - " + UnknownIfEmpty(title);
}

std::string ResultBalloonText(int kind, const std::string& title, const std::string& artist)
{
    const bool failed = kind == kFileFailed || kind == kFileChanged;
    std::string text = kind == kFileUploaded ? "Upload Compete:\n" : failed ? "Upload Failed:\n" : "";
    return text + CutForBalloon(title) + CutForBalloon(artist);
}

std::string TrayUploadingText(int percent, int index, int fileCount)
{
    return Formatted("Uploading %d%% %d of %d", percent, index + 1, fileCount);
}

std::string UploadingCaptionText(int index, int fileCount)
{
    return Formatted("Uploading  %d of %d To PLENK", index + 1, fileCount);
}

std::string CompleteText(int percent) { return std::to_string(percent) + "% Complete"; }

int UploadResultOf(int failures, bool cancelled, int fileCount, bool releaseFlag, int releaseId)
{
    // Failures are tested before the cancel, so a cancelled run with one failed file reports the
    // failure.
    if (failures > 0 && failures == fileCount && releaseFlag) return kUploadAllFailedRelease;
    if (failures > 0) return releaseFlag ? kUploadSomeFailedRelease : kUploadSomeFailed;
    if (failures < 0) return kUploadOtherEnd;
    if (cancelled) return kUploadCancelled;
    return releaseFlag && releaseId >= 0 ? releaseId : kUploadAllNoRelease;
}

int AsperaUploadResult(bool isRelease, bool releaseCommitted, int releaseId, int failedCount, int cancelledCount,
                       int fileCount)
{
    // Comes first, so an uncommitted release hides failed and cancelled files alike.
    if (isRelease && !releaseCommitted) return kUploadReleaseNotCommitted;
    return UploadResultOf(failedCount, cancelledCount > 0, fileCount, isRelease, releaseId);
}

}  // namespace plenk
