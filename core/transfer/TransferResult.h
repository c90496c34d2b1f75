#pragma once

namespace plenk {

// How a transfer route ended. The values are the ones the download window
// and the workers pass around and log.
enum class TransferResult : int {
    FileError = 0,  // the local file cannot be opened
    Done = 1,
    Failed = 2,     // the next route may try
    Cancelled = 3,  // the user's cancel: no route tries again
};

inline int ResultCode(TransferResult result) { return static_cast<int>(result); }

}  // namespace plenk
