/*
 * Lays out a small window with an information icon beside a wrapped message, and centres it on the
 * primary screen when the dialog is initialised. Message changes go through SetLabelText, which
 * also makes room for long texts.
 */
#include "shell/widgets/CWaitPopup.h"

#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/SkinImages.h"
#include "shell/widgets/TextFit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace plenk {

CWaitPopup::CWaitPopup(int templateId, int widthUnits, int heightUnits, int iconLabelId, int textLabelId)
    : CDialogSK(templateId, nullptr), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    setWindowTitle(QStringLiteral("PLENK Manager"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setFixedSize(DialogUnits::ToPixels(widthUnits, heightUnits));
    SetControlId(m_icon, iconLabelId);
    SetControlId(m_text, textLabelId);
    m_icon->move(DialogUnits::ToPixels(7, 7, 0, 0).topLeft());
    // For a width of 299 units the text is 240 wide and ends at 292, which leaves the same 7 units
    // free as above and below it.
    m_text->setGeometry(DialogUnits::ToPixels(52, 7, widthUnits - 59, heightUnits - 14));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);  // may name files: never markup
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Asking for winId makes the native window without showing it.
bool CWaitPopup::Create() { return winId() != 0; }

QString CWaitPopup::MessageText() const { return m_text->text(); }

void CWaitPopup::OnInitDialog()
{
    ApplySkin(true);
    OnCtlColor(this);
    const QPixmap icon = SkinBitmap(skin::kIconInformation);
    m_icon->setPixmap(icon);
    m_icon->resize(icon.size());
    m_icon->move(m_icon->x(), (height() - icon.height()) / 2);  // level with the text
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame's geometry is used so that the title bar counts when centring.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void CWaitPopup::SetLabelText(const QString& text)
{
    m_text->setText(text);
    // A long text (a file name, a support number) grows the pop-up; it never shrinks while shown.
    GrowWindowForText(*this, *m_text);
    m_text->update();
}

void CWaitPopup::PlaceText(int x, int y, int width, int height)
{
    m_text->setGeometry(DialogUnits::ToPixels(x, y, width, height));
}

void CWaitPopup::SetMessageText(const std::string& text)
{
    SetLabelText(QString::fromStdString(text));
    // Paints at once, so the message appears even if the caller then keeps the event loop busy.
    repaint();
}

}  // namespace plenk
