#pragma once
#include <QLineEdit>
#include <QPointer>

namespace plenk {

class CIpListCtrl;

// The one in-place editor that every editable list of the process shares.
// It lives from the first edit until an editable list is destroyed; it is
// only shown while an edit runs. Enter or leaving it keeps the text; Escape
// puts back the text the cell had.
class CInPlaceEdit final : public QLineEdit {
    Q_OBJECT
public:
    static CInPlaceEdit* Instance();  // made on first use
    static CInPlaceEdit* Existing();  // null when none
    static void DestroyInstance();

    void BeginEdit(CIpListCtrl* list, int row, int column, const QString& allowedCharacters, const QString& initialText,
                   const QRect& cell);

    int Row() const { return m_row; }
    int Column() const { return m_column; }
    bool IsEditing() const { return m_editing; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CInPlaceEdit();
    bool IsKeyAllowed(const QKeyEvent* event) const;

    static QPointer<CInPlaceEdit> s_instance;

    QPointer<CIpListCtrl> m_list;
    int m_row = -1;
    int m_column = -1;
    bool m_cancel = false;
    bool m_editing = false;
    QString m_allowed;
    QString m_initialText;
};

}  // namespace plenk
