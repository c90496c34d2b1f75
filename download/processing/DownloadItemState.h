#pragma once

namespace plenk {

// The state word of a DownloadItem as the download window and the
// processing worker move it on.
enum DownloadItemState {
    kItemQueued = 0,
    kItemDownloading = 1,
    kItemDownloaded = 2,
    kItemProcessing = 3,
    kItemProcessed = 4,  // last step of every processing run, whatever its outcome
    kItemComplete = 5,
    kItemCancelled = 6,
    kItemFailed = 7,
};

}  // namespace plenk
