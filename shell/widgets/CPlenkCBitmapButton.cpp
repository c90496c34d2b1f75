/*
 * Paints a button purely from bitmaps and picks the one to show at each paint from the enabled,
 * down and focus states. LoadBitmaps turns resource ids into pixmaps and passes them to
 * SetBitmaps, which stores them and asks for a new layout and paint. A null pixmap marks a state
 * without its own image, and CurrentBitmap then falls through to the next state.
 */
#include "shell/widgets/CPlenkCBitmapButton.h"

#include "shell/widgets/SkinImages.h"

#include <QPainter>

namespace plenk {

CPlenkCBitmapButton::CPlenkCBitmapButton(QWidget* parent) : QAbstractButton(parent)
{
    // Without tracking, move events come only while a mouse button is held, and the hand cursor
    // would not appear on hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool CPlenkCBitmapButton::LoadBitmaps(int normal, int pressed, int focused, int disabled)
{
    auto load = [](int id) { return id == 0 ? QPixmap() : SkinBitmap(id); };
    SetBitmaps(load(normal), load(pressed), load(focused), load(disabled));
    return !m_normal.isNull();
}

void CPlenkCBitmapButton::SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& focused,
                                     const QPixmap& disabled)
{
    m_normal = normal;
    m_pressed = pressed;
    m_focused = focused;
    m_disabled = disabled;
    updateGeometry();
    update();
}

QSize CPlenkCBitmapButton::sizeHint() const { return m_normal.isNull() ? QSize(85, 30) : m_normal.size(); }

const QPixmap& CPlenkCBitmapButton::CurrentBitmap() const
{
    // The order decides when states overlap: a focused button that is held down shows the pressed
    // bitmap, and the focused one only after release.
    if (!isEnabled() && !m_disabled.isNull()) return m_disabled;
    if (isDown() && !m_pressed.isNull()) return m_pressed;
    if (hasFocus() && !m_focused.isNull()) return m_focused;
    return m_normal;
}

void CPlenkCBitmapButton::paintEvent(QPaintEvent*)
{
    const QPixmap& bitmap = CurrentBitmap();
    if (bitmap.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, bitmap);
}

void CPlenkCBitmapButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_hoverEffect) {
        setCursor(Qt::PointingHandCursor);
        m_tracking = true;  // leaveEvent tells us when the mouse goes
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CPlenkCBitmapButton::leaveEvent(QEvent* event)
{
    m_tracking = false;
    setCursor(Qt::ArrowCursor);
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace plenk
