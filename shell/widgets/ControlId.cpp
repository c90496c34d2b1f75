/*
 * Keeps each control's number in a dynamic Qt property, so finding one means reading that property
 * back from the window's descendants.
 */
#include "shell/widgets/ControlId.h"

#include <QVariant>
#include <QWidget>

namespace plenk {

namespace {
constexpr const char* kControlIdProperty = "plenkControlId";
}

void SetControlId(QWidget* control, int id) { control->setProperty(kControlIdProperty, id); }

int ControlId(const QWidget* control) { return control->property(kControlIdProperty).toInt(); }

QWidget* FindControl(const QWidget* window, int id)
{
    // Searches at any depth; id 0 matches the first unnumbered child.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (ControlId(child) == id) return child;
    }
    return nullptr;
}

}  // namespace plenk
