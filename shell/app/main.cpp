#include "core/settings/SettingsFile.h"
#include "shell/app/CPlenkAgentApp.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The web views share the application's GL contexts; set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The settings load's few messages ("Error reading config file" ...) are
    // the platform's plain error box, owned by no window.
    plenk::SetSettingsMessageSink([](const std::string& text) {
        plenk::ShowPlainErrorBox("PLENK Manager", text);
    });
    plenk::CPlenkAgentApp app;
    if (!app.InitInstance(argc, argv)) return 0;
    return QApplication::exec();
}
