// The program in the tray: the main window logged in through the service's
// page (a real web view, against the local service), then hidden and left
// idle. Prints the resident memory (VmRSS) of this process and of all its
// child processes (the web engine's) while the landing page shows, and
// after the idle time hidden; then how long the shown window takes to have
// its page loaded again.
//
//   build/bin/tray_memory_bench [idle seconds, default 60]
#include "platform/process/ProgramFolder.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/browser/BrowserLoginPage.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/logic/SessionRules.h"
#include "shell/app/pages/CLandingPageChildDlg.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "shell/widgets/browser/WebEngineProcesses.h"
#include "tests/support/LocalService.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace plenk;
using namespace plenk::test;

namespace {

struct Resident {
    long totalKiB = 0;
    std::string processes;  // "PLENKAPP 120 MiB, QtWebEngineProc 80 MiB"
};

long VmRssKiB(const std::string& pid)
{
    const std::string status = ReadFile("/proc/" + pid + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

// `pid` and its descendants, less the bench's own helpers (the local
// service, the pgrep that lists them).
void AddTree(const std::string& pid, const std::string& leftOut, Resident& resident)
{
    std::string name = ReadFile("/proc/" + pid + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (name.empty() || leftOut.find(" " + name + " ") != std::string::npos) return;
    const long kib = VmRssKiB(pid);
    resident.totalKiB += kib;
    resident.processes += (resident.processes.empty() ? "" : ", ") + name + " " + std::to_string(kib / 1024) + " MiB";
    std::istringstream children(RunCommand("pgrep -P " + pid));
    for (std::string child; std::getline(children, child);)
        if (!child.empty()) AddTree(child, leftOut, resident);
}

Resident ResidentOfThisProcessAndItsChildren()
{
    Resident resident;
    AddTree(std::to_string(getpid()), " python3 sh pgrep ", resident);
    return resident;
}

}  // namespace

int main(int argc, char** argv)
{
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    // As the run scripts do: the engine's sandbox cannot run as root.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    PrepareWebEngineProcesses();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    LocalService service;
    TempDir home;
    RunCommand("'" + platform::ProgramFolder() + "/plenk-settings' --home '" + home.path() +
               "' --service 127.0.0.1:" + std::to_string(service.port()));
    setenv("PLENK_HOME", home.path().c_str(), 1);
    SessionClock clock;
    BrowserLoginPage login;
    WorkerConfigurationReader configuration;
    CPlenkAgentDlg window(clock, login, configuration);
    if (!window.Create()) return 1;
    window.StartLogin();
    auto pageLoaded = [&] {
        CLandingPageChildDlg* landing = window.LandingPage();
        return landing && landing->Browser() && landing->Browser()->LoadsFinished() > 0;
    };
    if (!QTest::qWaitFor([&] { return window.IsLoggedIn() && pageLoaded(); }, 60000)) {
        std::fprintf(stderr, "no log-in with the landing page within 60 s\n");
        return 1;
    }
    QTest::qWait(2000);
    const Resident shown = ResidentOfThisProcessAndItsChildren();

    window.hide();  // what the tray's hiding does
    QTest::qWait(idleSeconds * 1000);
    const Resident hidden = ResidentOfThisProcessAndItsChildren();

    QElapsedTimer showing;
    showing.start();
    window.show();
    const bool exposed = QTest::qWaitForWindowExposed(&window, 30000);
    const double exposedSeconds = showing.nsecsElapsed() / 1e9;
    const bool loaded = QTest::qWaitFor(pageLoaded, 30000);
    const double loadedSeconds = showing.nsecsElapsed() / 1e9;

    std::printf("landing page shown: %ld MiB (%s)\n", shown.totalKiB / 1024, shown.processes.c_str());
    std::printf("main window hidden, %d s idle: %ld MiB (%s); goal < 200 MiB: %s\n", idleSeconds,
                hidden.totalKiB / 1024, hidden.processes.c_str(), hidden.totalKiB < 200 * 1024 ? "met" : "NOT MET");
    std::printf("hidden over shown: %.2f\n", static_cast<double>(hidden.totalKiB) / shown.totalKiB);
    std::printf("shown again: window on the screen %s in %.2f s (goal < 1 s: %s), landing page loaded %s in %.2f s\n",
                exposed ? "yes" : "NO", exposedSeconds, exposed && exposedSeconds < 1.0 ? "met" : "NOT MET",
                loaded ? "yes" : "NO", loadedSeconds);
    return exposed && loaded ? 0 : 1;
}
