#pragma once
#include <QSize>

class QLabel;
class QWidget;

namespace plenk {

// The size `label` needs to show all of its text at `width`: lines wrap at
// words, and a word longer than a line needs the label that much wider.
QSize NeededTextSize(const QLabel& label, int width);

// The width `control`, a label or a button, needs to show its text whole on
// one line (a word-wrapping label: its longest word; a push button: its text
// inside its frame; a bitmap button: its bitmap); its own width for any
// other widget.
int NeededTextWidth(const QWidget& control);

// Widens every label and button below `page` that is narrower than
// NeededTextWidth. A right-aligned label grows to the left, anything else to
// the right; a control that would pass its parent's right edge moves left.
void WidenControlsToTexts(QWidget& page);

// Grows the fixed-size `window` to the right and downwards until `label`, one
// of its children, holds its whole text, up to nine tenths of the screen.
// The children below the label move with the window's corner, those to its
// right move right. True when the whole text shows.
bool GrowWindowForText(QWidget& window, QLabel& label);

}  // namespace plenk
