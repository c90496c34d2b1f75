#pragma once
// The rip window without its window: one worker per selected track, in row
// order, the two bars, the label, the estimate and speed texts, the tray's
// tooltip, and cancel. The window calls Tick() from its one-second timer and
// shows what the run reports.
#include "tools/cd/CdTrackSelection.h"
#include "tools/optical/StarBurnClient.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace plenk {

class CdRipRun final {
public:
    CdRipRun(DriveMessages& messages, StarBurnClientFolders folders, CdTrackSelection& selection);
    ~CdRipRun();
    CdRipRun(const CdRipRun&) = delete;
    CdRipRun& operator=(const CdRipRun&) = delete;

    // Lists the drives and starts the first selected track. False: nothing
    // started (no drive, no selected track); the window offers Close.
    bool Start();
    // Once a second on the window's thread: progress of the running track,
    // and between tracks the next one or the end.
    void Tick();
    // After the user confirmed the cancel question.
    void Cancel();

    bool Running() const { return m_started && !m_result.has_value(); }
    std::optional<int> Result() const { return m_result; }  // 1 done, 0 cancelled

    struct View {
        int trackPercent = 0;
        std::string trackText = "0% Complete";
        int overallPercent = 0;
        std::string overallText = "0% Complete";
        std::string label;
        std::string estimate = "Estimated Time Remaining 00:00";
        std::string speed = "Rip Speed Placeholder";
        std::string windowTitle;
        std::string tooltip;
        bool trayAnimating = false;
    };
    View Snapshot() const;

private:
    void SetRipLabel();
    void StartWorker();
    void RipThread(int row);
    void OnTrackFinished();
    void ProgressTick();
    void StepTick();
    void Finish(int result);

    DriveMessages& m_messages;
    StarBurnClientFolders m_folders;
    CdTrackSelection& m_selection;
    std::unique_ptr<StarBurnClient> m_client;
    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};
    std::atomic<bool> m_trackRunning{false};  // the progress timer of the running track
    bool m_started = false;
    bool m_cancelled = false;
    bool m_speedShown = false;
    int m_selectedCount = 0;
    int m_doneCount = 0;
    int m_current = 0;
    int m_rowCount = 0;
    std::chrono::steady_clock::time_point m_startTime;
    std::optional<int> m_result;
    mutable std::mutex m_viewMutex;  // the worker and the window both write the texts
    View m_view;
};

}  // namespace plenk
