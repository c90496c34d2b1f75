/*
 * Lets one shared line edit serve list cells in turn: BeginEdit moves it into the list's viewport
 * and lays it over the cell. Enter and Escape both hand the focus to the list, and it is the loss
 * of focus that ends the edit and reports row, column and text to the list.
 */
#include "shell/widgets/CInPlaceEdit.h"

#include "shell/widgets/CIpListCtrl.h"

#include <QApplication>
#include <QKeyEvent>

namespace plenk {

// A QPointer turns null when the edit is deleted, for instance along with the viewport that is its
// parent, so Instance then makes a new one.
QPointer<CInPlaceEdit> CInPlaceEdit::s_instance;

CInPlaceEdit::CInPlaceEdit() { setFrame(false); }

CInPlaceEdit* CInPlaceEdit::Instance()
{
    if (s_instance.isNull()) s_instance = new CInPlaceEdit();
    return s_instance.data();
}

CInPlaceEdit* CInPlaceEdit::Existing() { return s_instance.data(); }

void CInPlaceEdit::DestroyInstance() { delete s_instance.data(); }

void CInPlaceEdit::BeginEdit(CIpListCtrl* list, int row, int column, const QString& allowedCharacters,
                             const QString& initialText, const QRect& cell)
{
    m_list = list;
    m_row = row;
    m_column = column;
    m_allowed = allowedCharacters;
    m_initialText = initialText;
    m_cancel = false;
    if (parentWidget() != list->viewport()) setParent(list->viewport());
    setFont(list->font());
    setGeometry(cell);
    setText(initialText);
    selectAll();
    m_editing = true;
    show();
    setFocus(Qt::OtherFocusReason);
}

bool CInPlaceEdit::IsKeyAllowed(const QKeyEvent* event) const
{
    if (m_allowed.isEmpty()) return true;
    const int key = event->key();
    if (event->modifiers() & Qt::ControlModifier) {
        // Copy, paste and cut stay usable; other Ctrl+letter keys type control characters.
        if (key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X) return true;
        // With a restricted character set Ctrl+A is refused, while Ctrl+Left and Ctrl+Home pass.
        return key < Qt::Key_A || key > Qt::Key_Z;
    }
    if (key == Qt::Key_Backspace) return true;
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint()) return true;  // arrows, Home, Delete: they type nothing
    // With "0123456789" allowed, "5" passes and "x" is refused with a beep.
    return m_allowed.contains(text);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Giving the focus back to the list ends the edit (see focusOutEvent).
        m_cancel = key == Qt::Key_Escape;
        if (m_list) m_list->setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    if (!IsKeyAllowed(event)) {
        QApplication::beep();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (!m_editing) return;
    // Cleared before hiding, so a further focus-out returns above and the list hears of each edit
    // once.
    m_editing = false;
    // After Escape the list is still called, but with the text the edit began with.
    const EndEditRecord record{m_row, m_column, m_cancel ? m_initialText : text()};
    hide();
    if (m_list) m_list->OnEndLabelEdit(record);
}

}  // namespace plenk
