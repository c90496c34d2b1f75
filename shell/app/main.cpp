#include <QApplication>

#include "CPlenkAgentApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    plenk::CPlenkAgentApp app;
    if (!app.InitInstance(argc, argv)) return 0;
    return QApplication::exec();
}
