/*
 * Colours a window's controls by changing each one's own palette or background fill. OnCtlColor
 * walks the descendants and passes them to CtlColor, which sorts them by Qt class and then by
 * control id. Controls added later are not coloured until one of the two runs again.
 */
#include "shell/widgets/PlenkBkgroundClr.h"

#include "shell/widgets/ControlId.h"
#include "shell/widgets/SkinColors.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QWidget>

namespace plenk {

PlenkBkgroundClr::~PlenkBkgroundClr() = default;

namespace {
bool IsEdit(const QWidget* control)
{
    return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QTextEdit*>(control) ||
           qobject_cast<const QPlainTextEdit*>(control) || qobject_cast<const QAbstractSpinBox*>(control);
}

// What the platform colours as "static": labels, track bars, check boxes, radio buttons.
bool IsStatic(const QWidget* control)
{
    return qobject_cast<const QLabel*>(control) || qobject_cast<const QAbstractSlider*>(control) ||
           qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control);
}
}  // namespace

const QBrush& PlenkBkgroundClr::TrackBarBrush()
{
    // Made the first time a track bar asks, then handed out again and again.
    if (m_trackBarBrush == nullptr) {
        // The unique_ptr keeps the brush at one address when the vector grows, so the cached
        // pointer stays valid.
        m_ownedBrushes.push_back(std::make_unique<QBrush>(ColorFromColorRef(kWindowBackground)));
        m_trackBarBrush = m_ownedBrushes.back().get();
    }
    return *m_trackBarBrush;
}

void PlenkBkgroundClr::CtlColor(QWidget* control)
{
    // Starts from the current palette, so roles not set below keep their values.
    QPalette palette = control->palette();
    if (IsEdit(control)) {
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Base, Qt::white);
        control->setPalette(palette);
        return;
    }
    // A push button, for example, leaves here with palette and fill untouched.
    if (!IsStatic(control)) return;
    const int id = ControlId(control);
    // With updater colours on, slider 1514 takes the else branch like a label.
    if (!m_updaterColors && (id == kSpeedTrackBarA || id == kSpeedTrackBarB)) {
        palette.setBrush(QPalette::Window, TrackBarBrush());
        control->setPalette(palette);
        control->setAutoFillBackground(true);
    } else {
        control->setAutoFillBackground(false);  // the skin shows through
    }
}

void PlenkBkgroundClr::OnCtlColor(QWidget* window)
{
    for (QWidget* control : window->findChildren<QWidget*>()) CtlColor(control);
}

}  // namespace plenk
