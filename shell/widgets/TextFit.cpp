/*
 * Measures how much room texts need in the current font and makes controls or a whole window
 * larger to suit. The measuring functions change nothing; the two that resize call them and then
 * set geometry directly, without a layout. Sizes only grow, so a second call with unchanged texts
 * and fonts finds little or nothing left to do.
 */
#include "shell/widgets/TextFit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace plenk {

namespace {
// The part of the screen a window may take: room is left for its frame.
QSize LargestWindow(const QWidget& window)
{
    const QScreen* screen = window.screen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    // A screen area of 1000 x 800 allows a window of 900 x 720.
    return available * 9 / 10;
}
}  // namespace

QSize NeededTextSize(const QLabel& label, int width)
{
    const QMargins margins = label.contentsMargins();
    // Margins wider than the label would leave a zero or negative width, so at least one pixel is
    // kept for measuring.
    const int inside = std::max(1, width - margins.left() - margins.right());
    // The very tall box keeps height from limiting the result. Wrapping does not split a word, so
    // the measured width can exceed the width given.
    const QRect text = label.fontMetrics().boundingRect(QRect(0, 0, inside, 1 << 20),
                                                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label.text());
    return QSize(std::max(text.width() + margins.left() + margins.right(), width),
                 std::max(text.height() + margins.top() + margins.bottom(), label.heightForWidth(width)));
}

int NeededTextWidth(const QWidget& control)
{
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        if (label->text().isEmpty()) return label->width();
        return label->wordWrap() ? NeededTextSize(*label, label->width()).width() : label->sizeHint().width();
    }
    // A push button is also a QAbstractButton, so this test must come before the general one
    // below.
    if (const auto* push = qobject_cast<const QPushButton*>(&control)) {
        // Its text inside its frame, not the style's smallest button ("..." stays small).
        const QStyle* style = push->style();
        const int frame = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push) +
                          style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push);
        return push->fontMetrics().horizontalAdvance(push->text()) + 2 * frame;
    }
    if (qobject_cast<const QAbstractButton*>(&control)) return control.sizeHint().width();
    return control.width();
}

void WidenControlsToTexts(QWidget& page)
{
    for (QWidget* control : page.findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(control) && !qobject_cast<QAbstractButton*>(control)) continue;
        const int needed = NeededTextWidth(*control);
        if (control->width() >= needed) continue;
        QRect place = control->geometry();
        const auto* label = qobject_cast<QLabel*>(control);
        if (label && (label->alignment() & Qt::AlignRight)) {
            // The right edge stays put: a label at x 50, 40 wide, that needs 60 moves to x 30. The
            // left edge stops at 0, and the width set next then pushes the right edge out instead.
            place.setLeft(std::max(0, place.right() + 1 - needed));
            place.setWidth(needed);
        } else {
            place.setWidth(needed);
            // In a parent 200 wide, a control at x 150 that needs 70 would end at 219, so it moves
            // back to x 130. One wider than its parent starts at x 0 and runs over the right edge.
            if (const QWidget* parent = control->parentWidget(); parent && place.right() >= parent->width())
                place.moveRight(std::max(needed - 1, parent->width() - 1));
        }
        control->setGeometry(place);
    }
}

bool GrowWindowForText(QWidget& window, QLabel& label)
{
    const QSize largest = LargestWindow(window);
    const QSize needed = NeededTextSize(label, label.width());
    // Growth is capped by the room left on the screen; the inner maximum keeps the upper bound
    // from falling below 0, which std::clamp requires.
    const int wider = std::clamp(needed.width() - label.width(), 0, std::max(0, largest.width() - window.width()));
    // Measured again because a wider label may wrap into fewer lines and need less height.
    const QSize neededThen = NeededTextSize(label, label.width() + wider);
    const int taller =
        std::clamp(neededThen.height() - label.height(), 0, std::max(0, largest.height() - window.height()));
    if (wider > 0 || taller > 0) {
        // The old geometry decides which children move, so it is taken before the label is
        // resized.
        const QRect place = label.geometry();
        // Only direct children are moved; deeper ones travel with their parents.
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child == &label) continue;
            if (child->y() >= place.bottom())
                child->move(child->pos() + QPoint(wider, taller));
            else if (child->x() >= place.right())
                child->move(child->pos() + QPoint(wider, 0));
        }
        label.resize(label.width() + wider, label.height() + taller);
        window.setFixedSize(window.width() + wider, window.height() + taller);
    }
    return neededThen.width() <= label.width() && neededThen.height() <= label.height();
}

}  // namespace plenk
