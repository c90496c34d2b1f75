#include "shell/widgets/CDialogSK.h"

#include "shell/widgets/PostQueued.h"
#include "shell/widgets/SkinColors.h"
#include "shell/widgets/SkinImages.h"
#include "shell/widgets/TextFit.h"

#include <QApplication>
#include <QBitmap>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <utility>

namespace plenk {

namespace {

// Keeps the user's clicks and keys from a dialog and its controls while it
// is being made: a control may not exist yet, or hold nothing.
class InputHeldBack final : public QObject {
public:
    explicit InputHeldBack(QWidget& window) : m_window(window) { qApp->installEventFilter(this); }
    ~InputHeldBack() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
            case QEvent::Wheel: {
                auto* widget = qobject_cast<QWidget*>(watched);
                return widget && widget->window() == &m_window;
            }
            default:
                return false;
        }
    }

private:
    QWidget& m_window;
};

}  // namespace

CDialogSK::CDialogSK(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {}

bool CDialogSK::SetBitmap(const QPixmap& bitmap)
{
    // A bitmap that failed to load arrives null: the window keeps no skin.
    m_bitmap = bitmap;
    UpdateColorKeyMask();
    update();
    return true;
}

void CDialogSK::SetColorKey(const QColor& key)
{
    m_colorKey = key;
    UpdateColorKeyMask();
}

void CDialogSK::ApplySkin(bool easyMove)
{
    SetEasyMove(easyMove);
    SetBitmap(SkinBitmap(skin::kFlatGrey));
    SetDrawMode(kDrawStretched);
    SetColorKey(ColorFromColorRef(kColorKey));
}

void CDialogSK::ApplyPlainSkin()
{
    SetEasyMove(false);
    SetBitmap(SkinBitmap(skin::kFlatGrey));
    SetDrawMode(kDrawStretched);
}

void CDialogSK::UseDialogFont()
{
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
}

void CDialogSK::ApplyUpdaterSkin(bool easyMove, bool colorKey)
{
    SetEasyMove(easyMove);
    SetBitmap(UpdaterSkinBitmap(updaterskin::kBackground));
    SetDrawMode(kDrawStretched);
    if (colorKey) SetColorKey(ColorFromColorRef(kColorKey));
}

void CDialogSK::showEvent(QShowEvent* event)
{
    if (!m_initialised) {
        m_initialised = true;
        m_initialising = true;
        {
            const InputHeldBack heldBack(*this);
            OnInitDialog();
        }
        m_initialising = false;
        // From the dialog's own loop, which runs by then.
        if (const std::optional<int> asked = std::exchange(m_doneAsked, std::nullopt))
            PostQueued(this, [this, result = *asked] { done(result); });
    }
    // Layouts are written in dialog units, texts come in the user's font: no
    // label or button may cut its text.
    WidenControlsToTexts(*this);
    QDialog::showEvent(event);
}

void CDialogSK::done(int result)
{
    if (m_initialising) {
        m_doneAsked = result;
        return;
    }
    QDialog::done(result);
}

void CDialogSK::paintEvent(QPaintEvent* event)
{
    // The default background is already filled; the skin goes on top of it.
    QDialog::paintEvent(event);
    if (m_bitmap.isNull()) return;
    QPainter painter(this);
    DrawBackground(painter);
}

void CDialogSK::DrawBackground(QPainter& painter) const
{
    const QRect client = rect();
    const int bw = m_bitmap.width();
    const int bh = m_bitmap.height();
    switch (m_drawMode) {
        case kDrawAtTopLeft:
        case kDrawAtTopLeftToo:
            // Only the bitmap itself: nothing is copied from beyond its edges.
            painter.drawPixmap(0, 0, m_bitmap);
            break;
        case kDrawTiled:
            for (int y = 0; y < client.height(); y += bh) {
                for (int x = 0; x < client.width(); x += bw) painter.drawPixmap(x, y, m_bitmap);
            }
            break;
        case kDrawCentred:
            painter.drawPixmap((client.width() - bw) / 2, (client.height() - bh) / 2, m_bitmap);
            break;
        case kDrawStretched:
            painter.drawPixmap(client, m_bitmap);
            break;
        default:
            break;
    }
}

void CDialogSK::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_bitmap.isNull()) return;
    UpdateColorKeyMask();
    update();
}

namespace {
bool HasColor(const QImage& image, QRgb color)
{
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == (color & 0xFFFFFF)) return true;
        }
    }
    return false;
}
}  // namespace

// Pixels of exactly the key colour become transparent and let clicks through;
// a window mask does both. No mask while the skin has no pixel of that colour.
void CDialogSK::UpdateColorKeyMask()
{
    const bool keyed = m_colorKey.isValid() && !m_bitmap.isNull() && !size().isEmpty() &&
                       HasColor(m_bitmap.toImage().convertToFormat(QImage::Format_RGB32), m_colorKey.rgb());
    if (!keyed) {
        if (!mask().isEmpty()) clearMask();
        return;
    }
    QImage background(size(), QImage::Format_RGB32);
    background.fill(palette().color(backgroundRole()));
    {
        QPainter painter(&background);
        DrawBackground(painter);
    }
    setMask(QBitmap::fromImage(background.createMaskFromColor(m_colorKey.rgb(), Qt::MaskInColor)));
}

void CDialogSK::mousePressEvent(QMouseEvent* event)
{
    if (m_easyMove && event->button() == Qt::LeftButton) {
        // A caption drag by the window manager where there is one; by hand otherwise.
        QWindow* window = windowHandle();
        if (window == nullptr || !window->startSystemMove()) {
            m_dragging = true;
            m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        }
    }
    QDialog::mousePressEvent(event);
}

void CDialogSK::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
    QDialog::mouseMoveEvent(event);
}

void CDialogSK::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

}  // namespace plenk
