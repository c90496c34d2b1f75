#include "shell/widgets/CTextProgressCtrl.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <algorithm>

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
    if (position == previous) return previous;
    // The base class repaints at once when the value changes; a bar updated on
    // every step of every delivery waits for the next paint instead.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    setValue(position);
    setUpdatesEnabled(updates);  // enabling again asks for the next paint
    return previous;
}

namespace {
constexpr int kTextMargin = 4;  // keeps a cut text off the bar's border on either side
}

QString CTextProgressCtrl::ShownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, std::max(contentsRect().width() - 2 * kTextMargin, 0));
}

void CTextProgressCtrl::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.text = ShownText();
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

}  // namespace plenk
