/*
 * Shows a short plain-text notice at the bottom right of the primary screen and hides it after a
 * set time. Each Show sets the text, places the window and starts the single-shot timer again, so
 * a second notice replaces the first and gets its full time.
 */
#include "shell/widgets/CTaskbarNotifier.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace plenk {

CTaskbarNotifier::CTaskbarNotifier(QWidget* parent) : QWidget(parent), m_text(new QLabel(this))
{
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(200, 90);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xD0));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setStyleSheet(QStringLiteral("CTaskbarNotifier { border: 1px solid #666666; }"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);  // titles and file names, never markup
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    SetTextRect(10, 3, 10, 5);
    m_hide.setSingleShot(true);
    connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
}

void CTaskbarNotifier::SetTextRect(int left, int top, int right, int bottom)
{
    layout()->setContentsMargins(left, top, right, bottom);
}

void CTaskbarNotifier::Show(const std::string& text, int showMs)
{
    m_text->setText(QString::fromStdString(text));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // With an available area of 1920 by 1040 at the origin, right() is 1919 and bottom() 1039,
        // so the 200 by 90 notice goes to 1711, 941.
        move(area.right() - width() - 8, area.bottom() - height() - 8);
    }
    show();
    raise();
    m_hide.start(showMs);
}

}  // namespace plenk
