// PLENKManagerDiag: checks that this computer reaches the service's web
// service, its socket download and upload services, and that the firewall
// lets the upload accelerator's UDP port through.
#include "diagnostic/CPLENKManagerDiagDlg.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/DesktopLinks.h"
#include "shell/widgets/NestedLoops.h"

#include <QApplication>
#include <cstdio>
#include <ctime>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The toolkit's openers start the user's programs as the program's own starts do.
    const plenk::DesktopLinkHandler links;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    auto service = plenk::diag::ChooseServiceAddress(arguments, plenk::diag::BuiltInServiceUrl(), error);
    if (!service) {
        std::fprintf(stderr, "PLENKManagerDiag: %s\n", error.c_str());
        plenk::ShowPlainErrorBox("PLENK Diagnostic Manager", error);
        return 2;
    }
    // One file per day the dialog opened, so a run past midnight stays in it.
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    std::string log = plenk::diag::ChooseResultLogFolder() + "/" + plenk::diag::ResultLogFileName(today);
    plenk::CPLENKManagerDiagDlg dialog(*service, log);
    // The dialog's own loop is the program's main loop.
    plenk::SetOwnLoopLevel(1);
    dialog.exec();
    return 0;
}
