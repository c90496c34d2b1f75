#pragma once
#include "diagnostic/logic/DiagnosticChecks.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace plenk::diag {

// What the run shows: a status text and the bar's position (0-100). Called
// on the thread that runs the diagnostic.
using StatusSink = std::function<void(const std::string& text, int position)>;

// The whole diagnostic: web service, socket download, socket upload and the
// accelerator's firewall port, one after the other, with the status texts,
// the pause after each status and the result-log entries.
class DiagnosticRun final {
public:
    DiagnosticRun(ServiceAddress service, ResultLog& log, StatusSink status, DiagnosticTimings timings = {},
                  std::chrono::milliseconds statusPause = std::chrono::milliseconds(500));
    ~DiagnosticRun();
    DiagnosticRun(const DiagnosticRun&) = delete;
    DiagnosticRun& operator=(const DiagnosticRun&) = delete;

    // The accelerator check; the system firewall's read-only probe unless replaced.
    void SetFirewallCheck(std::function<bool()> isPortOpen) { m_isPortOpen = std::move(isPortOpen); }

    // Shows a status and pauses so the user can read it.
    void SetStatus(const std::string& text, int position);

    // One run with the given proxy boxes. The test file lives in a private
    // folder of its own and is gone when the run returns.
    void Run(const DiagnosticProxy& proxy);

    // The same run on a worker, so a window keeps painting; `finished` is
    // called on the worker at its end. False while a run is under way.
    bool Start(const DiagnosticProxy& proxy, std::function<void()> finished);
    bool IsRunning() const { return m_running; }
    // Ends the run under way at once (its window closes); from any thread.
    void Stop() { m_stop.Request(); }
    // A window calls this before it goes, so nothing is posted to it after.
    void WaitForWorker();

private:
    void RunChecks(DiagnosticChecks& checks);

    ServiceAddress m_service;
    ResultLog& m_log;
    StatusSink m_status;
    DiagnosticTimings m_timings;
    std::chrono::milliseconds m_statusPause;
    std::function<bool()> m_isPortOpen;
    RunStop m_stop;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
};

}  // namespace plenk::diag
