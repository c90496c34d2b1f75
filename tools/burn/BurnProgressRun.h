#pragma once
// The burn progress window without its window: the disc checked once more,
// the tracks handed to a client of its own, the burn on a worker, and the
// texts the window's one-second timer shows. Ends with 1 after a burn that
// went through, 0 after a cancel, a refused disc or a failed burn.
#include "tools/optical/StarBurnClient.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plenk {

// What one timer step shows for the burn's percent: only 1 to 98 change the
// window (0 is before the writing, 99 and 100 the closing; the end sets 100).
struct BurnProgressTexts {
    std::string status;
    std::string barText;
    std::string tooltip;
};
std::optional<BurnProgressTexts> BurnProgressTextsFor(int percent);

class BurnProgressRun final {
public:
    static constexpr const char* kLoggedInTip = "PLENK Manager - Logged In";

    enum class Start {
        Burning,     // the worker runs; the timer ends the window
        NotStarted,  // the drive libraries or the drive list failed: the window offers Close
        Refused,     // the blank-disc question was cancelled or the drive kept failing: 0 at once
    };

    BurnProgressRun(DriveMessages& messages, StarBurnClientFolders folders);
    ~BurnProgressRun();
    BurnProgressRun(const BurnProgressRun&) = delete;
    BurnProgressRun& operator=(const BurnProgressRun&) = delete;

    Start Begin(const std::vector<BurnTrackRow>& tracks, int drive);
    // Once a second on the window's thread.
    void Tick();
    // After the user confirmed the cancel question.
    void Cancel();

    bool Running() const { return m_started && !m_result.has_value(); }
    std::optional<int> Result() const { return m_result; }

    struct View {
        int percent = 0;
        std::string barText = "0% Complete";
        std::string speed = "Rip Speed: ";
        std::string status = "Status: ";
        std::string estimate = "Estimated Time Left: 00:00";
        std::string tooltip;
        bool trayAnimating = false;
    };
    View Snapshot() const;

private:
    void BurnThread(int drive, int trackCount);
    void ShowProgress(int percent);
    void Finish();

    DriveMessages& m_messages;
    StarBurnClientFolders m_folders;
    std::unique_ptr<StarBurnClient> m_client;
    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};
    std::atomic<bool> m_failed{false};
    bool m_started = false;
    bool m_cancelled = false;
    bool m_startTimeRecorded = false;
    std::chrono::steady_clock::time_point m_startTime;
    std::optional<int> m_result;
    mutable std::mutex m_viewMutex;  // the worker and the window both write the texts
    View m_view;
};

}  // namespace plenk
