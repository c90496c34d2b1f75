#pragma once
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"

#include <QWidget>

namespace plenk {

// Gives a control its number and its place in dialog units; returns it, so
// windows can place their controls in their member initialisers.
template <typename T>
T* PlaceControl(T* control, int id, int x, int y, int width, int height)
{
    SetControlId(control, id);
    control->setGeometry(DialogUnits::ToPixels(x, y, width, height));
    return control;
}

}  // namespace plenk
