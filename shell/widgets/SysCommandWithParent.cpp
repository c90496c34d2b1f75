#include "shell/widgets/SysCommandWithParent.h"

#include <QWidget>

namespace plenk {

bool OnSysCommandWithParent(QWidget* window, unsigned command)
{
    QWidget* parent = window->parentWidget();
    switch (command & 0xFFF0u) {
        case kScMinimize:
            window->showMinimized();
            if (parent) parent->showMinimized();
            return true;
        case kScRestore:
        case kScMaximize:
            if (parent) parent->showNormal();
            window->showNormal();
            return true;
        case kScClose:
            // Closing a progress window must not end the work it shows: hide both.
            window->hide();
            if (parent) parent->hide();
            return false;
        default:
            return true;
    }
}

}  // namespace plenk
