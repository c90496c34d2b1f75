#pragma once
#include <QAbstractButton>
#include <QPixmap>

namespace plenk {

// The dialogs' button: no caption, one bitmap per state (normal, pressed,
// focused, disabled) and the hand cursor while the mouse is over it.
class CPlenkCBitmapButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit CPlenkCBitmapButton(QWidget* parent = nullptr);

    // By resource id, in the order normal, pressed, focused, disabled; 0 leaves
    // a state without its own bitmap (it then shows the normal one).
    bool LoadBitmaps(int normal, int pressed = 0, int focused = 0, int disabled = 0);
    void SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& focused, const QPixmap& disabled);

    // Off: a plain bitmap button (no hand cursor, no hover tracking), as the updater has.
    void SetHoverEffect(bool on) { m_hoverEffect = on; }

    bool IsTracking() const { return m_tracking; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const QPixmap& CurrentBitmap() const;

    QPixmap m_normal;
    QPixmap m_pressed;
    QPixmap m_focused;
    QPixmap m_disabled;
    bool m_tracking = false;
    bool m_hoverEffect = true;
};

}  // namespace plenk
