#pragma once
#include <cstdint>
#include <string>

// What the upload transfer window shows, computed without the window.
namespace plenk {

// The overall percent while file `index` (0-based) of `fileCount` stands at
// `percent`: one file shows its own percent; more files show
// index x step + percent x step / 100 (step = 100 / fileCount), rounded up
// only when the fraction is above one half.
int OverallPercent(int index, double percent, int fileCount);

// The overall percent once file `index` ended: 100 after the last file,
// else (index + 1) x trunc(100 / fileCount).
int FinishedOverallPercent(int index, int fileCount);

// "Estimated Time Remaining: hh:mm:ss" from the rate of the last interval
// (`bytes` in `seconds`), a fraction of a second counting as a whole one;
// empty when no rate was measured.
std::string TimeRemainingText(std::int64_t total, std::int64_t done, std::int64_t bytes, double seconds);

// "Estimated Time Remaining: 00:ss" or "mm:ss" from the percent done after
// `elapsedSeconds`; empty before 2 s or at 0 %.
std::string TimeRemainingFromPercentText(std::int64_t elapsedSeconds, double percent);

// "Uploading: artist - title", an empty part shown as "Unknown".
std::string CurrentFileText(const std::string& artist, const std::string& title);

// The notifier's text for one file: "Upload Compete:\n" (kind 3) or
// "Upload Failed:\n" (kind 4), then title and artist on a line each, each
// cut to 17 characters + "..." when longer than 20.
std::string ResultBalloonText(int kind, const std::string& title, const std::string& artist);

// The tray's "Uploading <percent>% <index + 1> of <fileCount>".
std::string TrayUploadingText(int percent, int index, int fileCount);

// The window's caption "Uploading  <index + 1> of <fileCount> To PLENK".
std::string UploadingCaptionText(int index, int fileCount);

// "%d%% Complete".
std::string CompleteText(int percent);

// The modal result, the first rule that holds: all files of a release failed
// -8, some failed -7 (release) or -6, even when the user cancelled after a
// failure; cancelled -5; none failed: the release's `releaseId` when one was
// made (the chunked, socket and award routes never obtain one, so a complete
// release is not opened as a page), else -4.
int UploadResultOf(int failures, bool cancelled, int fileCount, bool releaseFlag, int releaseId = -1);

// The accelerated window's result: -9 when the release commit was refused,
// else as above.
int AsperaUploadResult(bool isRelease, bool releaseCommitted, int releaseId, int failedCount, int cancelledCount,
                       int fileCount);

}  // namespace plenk
