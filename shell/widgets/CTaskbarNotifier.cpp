#include "shell/widgets/CTaskbarNotifier.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace plenk {

CTaskbarNotifier::CTaskbarNotifier(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_text(new QLabel(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(QStringLiteral("background: #666666; color: white;"));
    auto* layout = new QVBoxLayout(this);
    // Text area: 10 pixels in from the left, top and right, 5 up from the bottom.
    layout->setContentsMargins(10, 10, 10, 5);
    layout->addWidget(m_text);
    m_text->setWordWrap(true);
    resize(200, 80);
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void CTaskbarNotifier::Show(const std::string& text, int showMs)
{
    m_text->setText(QString::fromStdString(text));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 8, area.bottom() - height() - 8);
    }
    show();
    raise();
    m_hideTimer.start(showMs);
}

QString CTaskbarNotifier::Text() const { return m_text->text(); }

}  // namespace plenk
