#include "shell/widgets/TextFit.h"

#include <QLabel>
#include <QScreen>
#include <algorithm>

namespace plenk {

namespace {
// The part of the screen a window may take: room is left for its frame.
QSize LargestWindow(const QWidget& window)
{
    const QScreen* screen = window.screen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    return available * 9 / 10;
}
}  // namespace

QSize NeededTextSize(const QLabel& label, int width)
{
    const QMargins margins = label.contentsMargins();
    const int inside = std::max(1, width - margins.left() - margins.right());
    const QRect text = label.fontMetrics().boundingRect(QRect(0, 0, inside, 1 << 20),
                                                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label.text());
    return QSize(std::max(text.width() + margins.left() + margins.right(), width),
                 std::max(text.height() + margins.top() + margins.bottom(), label.heightForWidth(width)));
}

bool GrowWindowForText(QWidget& window, QLabel& label)
{
    const QSize largest = LargestWindow(window);
    const QSize needed = NeededTextSize(label, label.width());
    const int wider = std::clamp(needed.width() - label.width(), 0, std::max(0, largest.width() - window.width()));
    const QSize neededThen = NeededTextSize(label, label.width() + wider);
    const int taller =
        std::clamp(neededThen.height() - label.height(), 0, std::max(0, largest.height() - window.height()));
    if (wider > 0 || taller > 0) {
        const QRect place = label.geometry();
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
