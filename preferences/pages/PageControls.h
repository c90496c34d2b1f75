#pragma once
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"

#include <QRect>
#include <initializer_list>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace plenk::pagecontrols {

// How the pages lay out their controls: by id and by a rectangle in dialog units.

template <typename Control>
Control* Place(Control* control, int id, const QRect& units)
{
    if (id) SetControlId(control, id);
    control->setGeometry(DialogUnits::ToPixels(units.x(), units.y(), units.width(), units.height()));
    return control;
}

void AddItem(QComboBox* list, const char* item);

QLabel* Text(QWidget* page, const char* text, const QRect& units);
// A group frame with its caption; drawn under the controls placed on it.
void Group(QWidget* page, const char* caption, const QRect& units);
QLineEdit* Edit(QWidget* page, int id, const QRect& units, bool password = false);
QCheckBox* Check(QWidget* page, int id, const char* text, const QRect& units);
// A drop-down list with its items in the order given.
QComboBox* List(QWidget* page, int id, const QRect& units, std::initializer_list<const char*> items = {});
template <typename Items>
QComboBox* ListOf(QWidget* page, int id, const QRect& units, const Items& items)
{
    QComboBox* list = List(page, id, units);
    for (const char* item : items) AddItem(list, item);
    return list;
}

std::string TextOf(const QLineEdit* edit);
void SetText(QLineEdit* edit, const std::string& text);

}  // namespace plenk::pagecontrols
