#pragma once
#include <QSize>

class QLabel;
class QWidget;

namespace plenk {

// The size `label` needs to show all of its text at `width`: lines wrap at
// words, and a word longer than a line needs the label that much wider.
QSize NeededTextSize(const QLabel& label, int width);

// Grows the fixed-size `window` to the right and downwards until `label`, one
// of its children, holds its whole text, up to nine tenths of the screen.
// The children below the label move with the window's corner, those to its
// right move right. True when the whole text shows.
bool GrowWindowForText(QWidget& window, QLabel& label);

}  // namespace plenk
