/*
 * Runs the four connectivity checks in order, turning each outcome into log entries and status
 * texts. Start puts Run on a worker thread. Run builds one DiagnosticChecks for the whole run and
 * hands it to RunChecks, which goes on to the next step only while that makes sense: a failed web
 * or download check ends the sequence, a failed upload check does not. The stop request in m_stop
 * is shared by the checks, the pauses and the steps between them, so one request ends the whole
 * chain.
 */
#include "diagnostic/logic/DiagnosticRun.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"
#include "platform/firewall/FirewallProbe.h"

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace plenk::diag {
namespace {

constexpr const char* kTestFileName = "PlenkDiagnosticTest.txt";

// A folder only this user can enter, removed with everything in it.
class PrivateFolder final {
public:
    PrivateFolder()
    {
        // mkdtemp replaces the six X in place, so it needs a writable string of its own. On
        // failure m_path stays empty, which RunChecks reports as a failed download check.
        std::string pattern = (std::filesystem::temp_directory_path() / "plenk-diag-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~PrivateFolder()
    {
        // The error_code form does not throw on a file system error, which a destructor must not
        // let out.
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

DiagnosticRun::DiagnosticRun(ServiceAddress service, ResultLog& log, StatusSink status, DiagnosticTimings timings,
                             std::chrono::milliseconds statusPause)
    : m_service(std::move(service)),
      m_log(log),
      m_status(std::move(status)),
      m_timings(timings),
      m_statusPause(statusPause),
      m_isPortOpen([] { return platform::firewall::FirewallProbe().IsFirewallPortOpen(); })
{
}

void DiagnosticRun::SetStatus(const std::string& text, int position)
{
    if (m_status) m_status(text, position);
    // The pause goes through m_stop and not through a plain sleep, so a closing window need not
    // wait for it. It also takes place when no sink is set.
    m_stop.Pause(m_statusPause);
}

// Joins before the members go, because the worker uses them and destroying a joinable std::thread
// ends the program. It does not request a stop itself; an owner that wants a quick end calls Stop
// first.
DiagnosticRun::~DiagnosticRun() { WaitForWorker(); }

void DiagnosticRun::WaitForWorker()
{
    // Not joinable before the first Start and after an earlier join, so repeated calls do nothing.
    // It must not be called from `finished`, which runs on the worker: a thread cannot join
    // itself.
    if (m_worker.joinable()) m_worker.join();
}

bool DiagnosticRun::Start(const DiagnosticProxy& proxy, std::function<void()> finished)
{
    // Test and set are one atomic step, so of two simultaneous callers only one starts a run.
    if (m_running.exchange(true)) return false;
    // The previous worker clears m_running before it calls `finished`, so it may still be alive
    // here. Assigning to a joinable std::thread would end the program.
    WaitForWorker();
    m_worker = std::thread([this, proxy, finished = std::move(finished)] {
        RunGuarded([&] { Run(proxy); }, "The diagnostic run", PLENK_LOCATION("DiagnosticRun"));
        m_running = false;
        if (finished) finished();
    });
    return true;
}

void DiagnosticRun::Run(const DiagnosticProxy& proxy)
{
    m_log.Write(RESULT_DEBUG, "PLENK Connectivity Diagnostic Starting...");
    DiagnosticChecks checks(m_service, m_log, m_timings, &m_stop);
    checks.SetProxy(proxy);
    RunChecks(checks);
    if (m_stop.Requested()) {
        m_log.Write(RESULT_DEBUG, "PLENK Connectivity Diagnostic Stopped: the window was closed.");
        return;
    }
    m_log.Write(RESULT_DEBUG, "PLENK Connectivity Diagnostic Finished.");
    SetStatus("Diagnostic Completed.", 100);
}

void DiagnosticRun::RunChecks(DiagnosticChecks& checks)
{
    m_log.Write(RESULT_DEBUG, "Calling WebService : START");
    SetStatus("Please Wait: Testing Web Service Connectivity....", 0);
    const bool webPassed = checks.TestWebService();
    // Asked before the result is judged, so a check cut short by a stop is not logged as FAILED.
    if (m_stop.Requested()) return;
    if (!webPassed) {
        m_log.Write(RESULT_ERROR, "Calling WebService : FAILED");
        SetStatus("Please Wait: Web Service Connectivity FAILED", 100);
        return;
    }
    m_log.Write(RESULT_DEBUG, "Calling WebService : PASSED");
    SetStatus("Please Wait: Web Service Connectivity Passed.", 25);

    // Must live through both socket checks, since the upload sends back the file the download
    // wrote. Every return below removes it.
    PrivateFolder folder;
    if (folder.Path().empty()) {
        m_log.Write(RESULT_ERROR, "Download Service : FAILED");
        return;
    }
    checks.SetTestFile(folder.Path() + "/" + kTestFileName);
    m_log.Write(RESULT_DEBUG, "Download Service : START");
    SetStatus("Please Wait: Testing Download Service Connectivity...", 25);
    const bool downloadPassed = checks.TestDownloadService();
    if (m_stop.Requested()) return;
    if (!downloadPassed) {
        m_log.Write(RESULT_ERROR, "Download Service : FAILED");
        return;
    }
    m_log.Write(RESULT_DEBUG, "Download Service : PASSED");
    SetStatus("Please Wait: Download Service Connectivity PASSED", 50);

    m_log.Write(RESULT_DEBUG, "Upload Service : START");
    SetStatus("Please Wait: Testing Upload Service Connectivity...", 50);
    const bool uploadPassed = checks.TestUploadService();
    if (m_stop.Requested()) return;
    if (uploadPassed) {
        m_log.Write(RESULT_DEBUG, "Upload Service : PASSED");
        SetStatus("Please Wait: Upload Service Connectivity PASSED", 75);
    } else {
        m_log.Write(RESULT_ERROR, "Upload Service : FAILED");
        SetStatus("Please Wait: Upload Service Connectivity FAILED", 75);
    }

    // Reached after a failed upload too, as the port check needs nothing from it.
    m_log.Write(RESULT_DEBUG, "Upload Accelerator : START");
    SetStatus("Please Wait: Testing Upload Accelerator Port Availability...", 75);
    const bool portOpen = m_isPortOpen();
    if (m_stop.Requested()) return;
    if (portOpen) {
        m_log.Write(RESULT_DEBUG, "Upload Accelerator : PASSED");
        SetStatus("Please Wait: Upload Accelerator Port Availability PASSED", 100);
    } else {
        m_log.Write(RESULT_ERROR, "Upload Accelerator : FAILED");
        SetStatus("Please Wait: Upload Accelerator Port Availability FAILED", 100);
    }
    SetStatus("Diagnosis Complete.", 100);
}

}  // namespace plenk::diag
