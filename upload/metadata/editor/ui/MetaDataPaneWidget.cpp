/*
 * Builds a metadata pane from a table of field layouts and carries values between its widgets and
 * a PaneValues array. The constructor makes one control and one label slot per layout entry, in
 * layout order, and that shared index is what ties layout, controls, labels and values together.
 * Present writes an array into the widgets; Collect reads the user's input back into an array of
 * the same order. Input masks arrive in a plain '#' form and are translated to Qt's syntax when
 * they are shown.
 */
#include "upload/metadata/editor/ui/MetaDataPaneWidget.h"

#include "shell/widgets/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <algorithm>

namespace plenk {

namespace {

constexpr int kDefaultLabelWidth = 40;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// Mixed maps to Qt's partial state and FromQt maps it back, so a box the user never touched is
// collected with the state it was presented with.
Qt::CheckState ToQt(CheckMark mark)
{
    switch (mark) {
        case CheckMark::Checked:
            return Qt::Checked;
        case CheckMark::Mixed:
            return Qt::PartiallyChecked;
        case CheckMark::Unchecked:
            break;
    }
    return Qt::Unchecked;
}

CheckMark FromQt(Qt::CheckState state)
{
    if (state == Qt::Checked) return CheckMark::Checked;
    if (state == Qt::PartiallyChecked) return CheckMark::Mixed;
    return CheckMark::Unchecked;
}

QWidget* MakeControl(const PaneFieldLayout& field, QWidget* parent)
{
    switch (field.widget) {
        case FieldWidget::Edit: {
            auto* edit = new QLineEdit(parent);
            // The pattern also matches an empty string, so a digits-only field can still be
            // cleared.
            if (field.digitsOnly)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            return edit;
        }
        case FieldWidget::List:
        case FieldWidget::SortedList:
            return new QComboBox(parent);
        case FieldWidget::Check:
            return new QCheckBox(ToQt(field.caption), parent);
        case FieldWidget::Marker:
            return new QLabel(ToQt(field.caption), parent);
        case FieldWidget::Group:
            return new QGroupBox(ToQt(field.caption), parent);
    }
    return new QWidget(parent);
}

}  // namespace

QString QtInputMask(const std::string& mask)
{
    // An empty Qt mask switches masking off, which lets a field that was masked show free text
    // again.
    if (mask.empty()) return {};
    QString qtMask;
    for (char c : mask) {
        if (c == '#')
            qtMask += QLatin1Char('0');  // a digit, not required
        else {
            // The backslash keeps letters and digits that Qt would read as mask codes literal.
            // "##:##" becomes 00\:00 followed by "; ", where the space after the semicolon is the
            // blank character.
            qtMask += QLatin1Char('\\');  // everything else is a fixed character
            qtMask += QLatin1Char(c);
        }
    }
    return qtMask + QStringLiteral("; ");
}

MetaDataPaneWidget::MetaDataPaneWidget(int templateId, const std::vector<PaneFieldLayout>& layout, QWidget* parent)
    : CDialogSK(templateId, parent), m_layout(layout)
{
    // Qt::Widget embeds the pane in its parent instead of opening it as a separate window.
    setWindowFlags(Qt::Widget);
    ApplyPlainSkin();
    UseDialogFont();
    for (const PaneFieldLayout& field : m_layout) {
        QWidget* control = MakeControl(field, this);
        PlaceControl(control, field.id, field.x, field.y, field.width, field.height);
        if (field.widget == FieldWidget::List || field.widget == FieldWidget::SortedList)
            control->resize(control->width(), control->sizeHint().height());  // the drop-down takes the rest
        // Siblings made later are stacked on top, so the box is pushed to the back, where it
        // cannot cover the controls it frames.
        if (field.widget == FieldWidget::Group) control->lower();
        if (field.widget == FieldWidget::Check)
            control->resize(std::max(control->width(), control->sizeHint().width()), control->height());
        QLabel* label = nullptr;
        // The label ends 2 units left of its control: with x 67 and label width 62 it starts at 3.
        // A caption with a line break gets height 18 instead of 12.
        if (!field.label.empty()) {
            const int width = field.labelWidth > 0 ? field.labelWidth : kDefaultLabelWidth;
            label = PlaceControl(new QLabel(ToQt(field.label), this), field.labelId, field.x - width - 2, field.y,
                                 width, field.label.find('\n') == std::string::npos ? 12 : 18);
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);
            // A long label gets a smaller font rather than lose its first letters.
            for (int pixels = 10; pixels >= 8 && label->sizeHint().width() > label->width(); --pixels) {
                QFont smaller = label->font();
                smaller.setPixelSize(pixels);
                label->setFont(smaller);
            }
            label->setBuddy(control);
        }
        // Both vectors grow for every field, with a null label where there is none; skipping one
        // would shift all later indexes.
        m_controls.push_back(control);
        m_labels.push_back(label);
    }
    OnCtlColor(this);
}

QWidget* MetaDataPaneWidget::Control(int id) const { return FindControl(this, id); }

void MetaDataPaneWidget::Present(const PaneValues& values)
{
    for (std::size_t i = 0; i < m_controls.size() && i < values.size(); ++i) {
        const FieldState& state = values[i];
        QWidget* control = m_controls[i];
        // Filling a control must not look like user input, so its signals stay blocked until the
        // end of this pass.
        const QSignalBlocker blocker(control);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // 32767 is QLineEdit's default limit, so zero or less means no limit of its own. The
            // mask is set before the text because an old digit mask would strip the letters from
            // "(MultiValues)".
            edit->setMaxLength(state.maxLength > 0 ? state.maxLength : 32767);
            edit->setInputMask(QtInputMask(state.mask));
            edit->setText(ToQt(state.text));
            edit->setCursorPosition(0);
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            list->clear();
            for (const std::string& entry : state.entries) list->addItem(ToQt(entry));
            // Adding the first entry to an empty list selects it, so the index is set last; -1
            // leaves nothing selected.
            list->setCurrentIndex(state.selected);
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            // A third state only while the files of a selection disagree.
            box->setTristate(state.check == CheckMark::Mixed);
            box->setCheckState(ToQt(state.check));
        }
        control->setEnabled(state.enabled);
        control->setVisible(state.visible);
        if (m_labels[i]) m_labels[i]->setVisible(state.visible);
    }
}

// Only text, selection and check state are overwritten. Masks, limits and the enabled and visible
// flags stay as the caller had them, and markers and groups are passed over.
void MetaDataPaneWidget::Collect(PaneValues& values) const
{
    for (std::size_t i = 0; i < m_controls.size() && i < values.size(); ++i) {
        FieldState& state = values[i];
        const QWidget* control = m_controls[i];
        if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
            state.text = edit->displayText().toStdString();
        } else if (auto* list = qobject_cast<const QComboBox*>(control)) {
            state.Select(list->currentIndex());
        } else if (auto* box = qobject_cast<const QCheckBox*>(control)) {
            state.check = FromQt(box->checkState());
        }
    }
}

void MetaDataPaneWidget::FocusField(int index)
{
    if (index < 0 || index >= static_cast<int>(m_controls.size())) return;
    QWidget* control = m_controls[index];
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

void MetaDataPaneWidget::keyPressEvent(QKeyEvent* event)
{
    // The pane is a dialog of its own: without this, Escape would close the
    // pane instead of the editor and Enter would go nowhere.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Qt hands an ignored key event on to the parent widget, which is how the editor
            // receives these keys.
            event->ignore();
            return;
        default:
            CDialogSK::keyPressEvent(event);
    }
}

}  // namespace plenk
