#pragma once
class QWidget;

namespace plenk {

// Our windows name their controls by number (label 1098, button 1334);
// the number travels with the Qt widget so owners and tests can find it again.
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control);  // 0 when none was set
QWidget* FindControl(const QWidget* window, int id);

}  // namespace plenk
