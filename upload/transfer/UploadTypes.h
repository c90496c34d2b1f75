#pragma once
#include <chrono>

// The values the upload transfer window and its workers share.
namespace plenk {

// How long, after the user's cancel, the upload waits for the service's
// answers to what the cancel sends (cancelUpload, AbortUploadNew): the
// clean-up on this side does not need them, and a silent service must not
// hold the window.
constexpr std::chrono::seconds kCancelAnswerWait{3};

// A row's state, set through `UploadProgress::SetFileState` (and the
// accelerated window's own rows).
enum UploadFileState : int {
    kFileQueued = 0,
    kFilePreparing = 1,
    kFileUploading = 2,
    kFileUploaded = 3,
    kFileFailed = 4,
    kFileCancelling = 5,
    kFileCancelled = 6,
    kFileVerifying = 7,
    kFileFinalizing = 8,
    kFileCommitRefused = 9,  // the socket route's refused commit, shown as "Failed"
    kFileChanged = 10,       // failed: no longer the regular file of the size listed
    kFileUnconfirmed = 11,   // its commit went out but no answer came: the service may hold it
};

// One file's outcome in `FileUploadResults` (0 until the file ends) on the
// chunked, award and accelerated routes.
enum FileUploadResult : int {
    kFileResultNone = 0,
    kFileResultUploaded = 1,  // committed, on every route
    kFileResultFailed = 2,
    kFileResultCancelled = 4,
    // On every route: its commit went out and no answer came, so the service
    // may hold it committed. Never sent again without the user's word; it
    // counts as a failure in the window's result.
    kFileResultUnconfirmed = 8,
};

// The socket route's outcomes: the same numbers mean other things there.
enum SocketFileResult : int {
    kSocketResultUploaded = kFileResultUploaded,
    kSocketResultFailed = 4,  // also a refused commit
    kSocketResultCancelled = 6,
};

// True for a file whose commit the service accepted, whatever its route.
constexpr bool IsCommittedResult(int fileUploadResult) { return fileUploadResult == kFileResultUploaded; }

// True for a file whose commit went out unanswered, whatever its route.
constexpr bool IsUnconfirmedResult(int fileUploadResult) { return fileUploadResult == kFileResultUnconfirmed; }

// The window's modal result. 0 or more: the new release's ID.
enum UploadResult : int {
    kUploadAllNoRelease = -4,
    kUploadCancelled = -5,
    kUploadSomeFailed = -6,
    kUploadSomeFailedRelease = -7,
    kUploadAllFailedRelease = -8,
    kUploadReleaseNotCommitted = -9,
    kUploadOtherEnd = -11,
};

// The window's timers.
enum UploadTimer : int {
    kTimerRowAnimation = 1003,  // 500 ms: the Preparing row's bar
    kTimerEnd = 1004,           // 500 ms: the chunked and socket routes' end
    kTimerCancel = 10001,       // 1 s: cancel hand-over, cancel end, award ends
    kTimerChunkPoll = 10002,    // 1 s: the chunked route's progress
};

// Which worker runs the upload.
enum class UploadPath { Holven, Zeph, Chunked, Socket };

}  // namespace plenk
