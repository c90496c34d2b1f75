#include "shell/widgets/CTextProgressCtrl.h"

namespace plenk {

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    // Bar 0x10BEFE (red 254, green 190, blue 16) on white.
    setStyleSheet(
        QStringLiteral("QProgressBar { background-color: #FFFFFF; border: 1px solid #A0A0A0; color: #000000; }"
                       "QProgressBar::chunk { background-color: rgb(254, 190, 16); }"));
    SetText(QString());
}

void CTextProgressCtrl::SetText(const QString& text)
{
    m_text = text;
    update();
}

int CTextProgressCtrl::SetPos(int position)
{
    const int previous = value();
    setValue(position);
    return previous;
}

}  // namespace plenk
