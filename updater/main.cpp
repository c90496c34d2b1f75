// PLENKAPPUpdate: "-ag" updates the installation (the agent token comes in
// PLENK_AGENT_TOKEN) and starts PLENKAPP again; "-mu" fetches and runs the
// full installer once PLENKAPP has ended; without a switch it ends at once.
#include "updater/CAutoUpdateDlg.h"
#include "updater/logic/UpdaterArguments.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Read (and taken out of the environment) before anything else runs.
    plenk::UpdaterArguments arguments = plenk::TakeUpdaterArguments(argc, argv);
    QApplication application(argc, argv);
    plenk::CAutoUpdateDlg window(std::move(arguments));
    window.RunModal();
    return 0;
}
