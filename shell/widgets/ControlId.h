#pragma once
#include "shell/widgets/DialogUnits.h"

#include <QWidget>

namespace plenk {

// Our windows name their controls by number (label 1098, button 1334);
// the number travels with the Qt widget so owners and tests can find it again.
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control);  // 0 when none was set
QWidget* FindControl(const QWidget* window, int id);

// Names a control and puts it on its dialog-unit rectangle (id 0: no name).
template <typename T>
T* PlaceControl(T* control, int id, int x, int y, int width, int height)
{
    if (id) SetControlId(control, id);
    control->setGeometry(DialogUnits::ToPixels(x, y, width, height));
    return control;
}

}  // namespace plenk
