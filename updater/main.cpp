// PLENKAPPUpdate: "-ag" updates the installation (the agent token comes in
// PLENK_AGENT_TOKEN) and starts PLENKAPP again; "-mu" fetches and runs the
// full installer once PLENKAPP has ended; without a switch it ends at once.
#include "core/settings/Folders.h"
#include "core/settings/StoredPassword.h"
#include "core/util/InterruptedUpdate.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/DesktopLinks.h"
#include "shell/widgets/NestedLoops.h"
#include "updater/CAutoUpdateDlg.h"
#include "updater/logic/UpdateLog.h"
#include "updater/logic/UpdaterArguments.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Read (and taken out of the environment) before anything else runs.
    plenk::UpdaterArguments arguments = plenk::TakeUpdaterArguments(argc, argv);
    // A placing killed half-way is undone before anything else of the installation is used.
    const plenk::UpdateLog log;
    const plenk::UpdateRecovery recovery = plenk::RecoverInterruptedUpdate(
        plenk::ResolveHomeFolder(), [&log](const std::string& line) { log.WriteLog(line); });
    QApplication application(argc, argv);
    // The toolkit's openers start the user's programs as the program's own starts do.
    const plenk::DesktopLinkHandler links;
    plenk::CountKeyringWaitsAsNestedLoops();
    // Each run reads the proxy password once, for its connections.
    plenk::SetUnreadPasswordUse(plenk::UnreadPasswordUse::WithoutForThisRun);
    if (recovery != plenk::UpdateRecovery::Nothing)
        plenk::ShowPlenkMessageBox(plenk::UpdateRecoveryMessage(recovery), plenk::kButtonsOk, plenk::kIconInformation,
                                   nullptr, plenk::MessageBoxVariant::Updater);
    plenk::CAutoUpdateDlg window(std::move(arguments));
    window.RunModal();
    return 0;
}
