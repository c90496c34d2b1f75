/*
 * Shows plain text in a small frameless window that does not take the focus; the owner sets the
 * text, and the skin is applied when the dialog is initialised.
 */
#include "shell/widgets/CToolTipDlg.h"

#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"

#include <QLabel>

namespace plenk {

CToolTipDlg::CToolTipDlg() : CDialogSK(kTemplateId, nullptr), m_text(new QLabel(this))
{
    // A tool window takes no focus from the editor that shows it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    const QSize size = DialogUnits::ToPixels(266, 17);
    // The window and its label share one fixed size and the text does not wrap, so a longer tip is
    // cut.
    setFixedSize(size);
    SetControlId(m_text, kTextControl);
    m_text->setGeometry(QRect(QPoint(0, 0), size));
    m_text->setFrameShape(QFrame::Box);
    m_text->setIndent(4);
    m_text->setTextFormat(Qt::PlainText);
}

void CToolTipDlg::SetTipText(const std::string& text) { m_text->setText(QString::fromStdString(text)); }

void CToolTipDlg::OnInitDialog()
{
    ApplySkin(false);
    OnCtlColor(this);
}

}  // namespace plenk
