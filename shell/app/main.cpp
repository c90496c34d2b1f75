#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "core/util/InterruptedUpdate.h"
#include "core/util/UpdaterHandOver.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "platform/process/ProgramFolder.h"
#include "platform/secrets/SecretStore.h"
#include "platform/secrets/SessionBusAtStart.h"
#include "shell/app/CPlenkAgentApp.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/DesktopLinks.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/browser/WebEngineProcesses.h"

#include <QApplication>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Set for the program started again after an interrupted update was undone.
constexpr const char* kRecoveredVariable = "PLENK_UPDATE_RECOVERED";

// An update killed while it placed its files is undone before anything else
// of the installation is used. When files were put back, this process may be
// running the new program over the old files: it starts the restored program
// in its place, which then shows the one message.
plenk::UpdateRecovery RecoverBeforeStart(char** argv)
{
    if (std::getenv(kRecoveredVariable)) {
        unsetenv(kRecoveredVariable);
        return plenk::UpdateRecovery::Restored;
    }
    const std::string home = plenk::ResolveHomeFolder();
    // The log is bound only when there is something to undo: the usual start binds it later.
    const plenk::UpdateRecovery recovery = plenk::RecoverInterruptedUpdate(home, [&home](const std::string& line) {
        plenk::LoadLoggerLibrary(home);
        plenk::WriteLogInfo(line, PLENK_LOCATION("CPlenkAgentApp"));
    });
    if (recovery == plenk::UpdateRecovery::Restored) {
        const std::string program = plenk::platform::ProgramFolder() + "/" + plenk::kAgentProgram;
        setenv(kRecoveredVariable, "1", 1);
        execv(program.c_str(), argv);
        unsetenv(kRecoveredVariable);  // not started: this one goes on
    }
    return recovery;
}

// Before the application object: its platform theme and tray icon connect to
// the session bus, and a bus that never answers would hold the start for
// ever. The log is bound later; the line waits for it.
void GreetSessionBusFirst()
{
    if (plenk::platform::GreetSessionBusBeforeTheToolkit() != plenk::platform::SessionBusGreeting::Silent) return;
    plenk::WriteLogError("PLENK Manager: the session bus took the connection and did not answer within " +
                             std::to_string(plenk::platform::kKeyringGiveUp.count() / 1000) +
                             " s: the program's windows and tray go on without it for this run; the desktop keyring is "
                             "asked through it again whenever a password is needed, and used once it answers",
                         PLENK_LOCATION("CPlenkAgentApp"));
}

}  // namespace

int main(int argc, char** argv)
{
    const plenk::UpdateRecovery recovery = RecoverBeforeStart(argv);
    GreetSessionBusFirst();
    plenk::PrepareWebEngineProcesses();
    // The web views share the application's GL contexts; set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The toolkit's openers start the user's programs as the program's own starts do.
    const plenk::DesktopLinkHandler links;
    plenk::CountKeyringWaitsAsNestedLoops();
    if (recovery != plenk::UpdateRecovery::Nothing)
        plenk::ShowPlenkMessageBox(plenk::UpdateRecoveryMessage(recovery), plenk::kButtonsOk, plenk::kIconInformation);
    // The settings load's few messages ("Error reading config file" ...) are
    // the platform's plain error box, owned by no window.
    plenk::SetSettingsMessageSink([](const std::string& text) { plenk::ShowPlainErrorBox("PLENK Manager", text); });
    plenk::CPlenkAgentApp app;
    if (!app.InitInstance(argc, argv)) return app.ExitCode();
    plenk::SetOwnLoopLevel(1);
    const int code = QApplication::exec();
    plenk::OutcomeReports().DropAll();
    return code;
}
