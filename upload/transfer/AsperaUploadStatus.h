#pragma once
#include <atomic>
#include <cstdint>

// What the accelerated upload window and the job of its current file share.
namespace plenk {

// The job's state as the window's 1-second tick reads it.
enum AsperaTransferState : int {
    kAsperaDone = 1,
    kAsperaFailed = 2,
    kAsperaRunning = 3,
    kAsperaCancelled = 4,
    kAsperaStarting = 5,
};

// The window's timers.
enum AsperaUploadTimer : int {
    kAsperaTimerFile = 10002,          // 1 s while a file's job runs: cancel, progress and the file's end
    kAsperaTimerMetadata = 10003,      // 1 s while the metadata phase runs
    kAsperaTimerRowAnimation = 10004,  // 500 ms: the Preparing row's bar
};

// The job in progress (one at a time). The job's notifications write it on
// the job's own thread; the window's tick reads it. Each field is a whole
// atomic value, so neither side ever sees half of one.
struct AsperaUploadStatus {
    std::atomic<int> state{kAsperaStarting};
    std::atomic<int> percent{0};
    std::atomic<std::uint64_t> bytesWritten{0};     // of the current file, so far
    std::atomic<std::uint64_t> bytesAtLastRate{0};  // at the window's last rate update
    std::atomic<std::uint64_t> resumedAt{0};        // bytes the host already held when the job began
};

}  // namespace plenk
