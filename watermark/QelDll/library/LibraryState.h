#pragma once
#include "watermark/QelDll/QelDll.h"
#include "watermark/QelDll/library/WatermarkCodecManager.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qel {

// The library's process-wide state: one codec, one payload, one job.
struct LibraryState {
    static LibraryState& Instance();
    LibraryState();
    ~LibraryState();

    // True while a job's worker has not yet reached its end message.
    bool JobRunning();
    // Waits up to `timeout` (forever when negative) for the running job.
    bool WaitForJob(int timeoutMs);
    // Records why a call was refused and returns 0, the refusal.
    std::int32_t Refuse(std::int32_t status);
    // The common start of every block codec's Init (the mutex held): null
    // when refused; else the codec, with its block state cleared.
    WatermarkCodecManager* BeginBlockCodec(std::int16_t mode, int kind);
    // A detection found the mark: detected word, payload text, codec copy.
    void StoreDetected(const WatermarkEngine& engine, WatermarkCodecManager& codec);

    std::mutex mutex;
    std::condition_variable jobEnded;
    bool running = false;
    bool jobStarted = false;
    std::thread worker;

    QelWindowHandle window = nullptr;
    WatermarkNotifyProc callback = nullptr;
    intptr_t userValue = 0;
    char payload[QEL_TEXT_LIMIT] = {};
    std::int16_t payloadLength = 0;
    std::atomic<std::uint16_t> progress{0};
    std::atomic<std::int16_t> runStatus{0};
    std::atomic<std::uint16_t> detected{0};
    std::atomic<std::int32_t> lastStatus{0};
    std::atomic<std::int32_t> lastOutputError{0};
    std::unique_ptr<WatermarkCodecManager> codec;
    WatermarkJobRecord job;
    // Last output buffers handed out by the block codecs.
    std::int16_t* lastSamples = nullptr;
    std::uint8_t* lastBytes = nullptr;
    // Codec 3 at 8 bits: its input widened to the engine's 16 bits, and its
    // output narrowed back (handed out, so it lives until the next call).
    std::vector<std::uint8_t> widened;
    std::vector<std::uint8_t> narrowed;
};

}  // namespace qel

namespace qel {
// Ends the current block codec (all three kinds).
std::int32_t EndBlockCodec();
}  // namespace qel
