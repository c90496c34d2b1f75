#pragma once
#include <QPixmap>

namespace plenk {

// The main program's own bitmaps (menu buttons, bar buttons, logo, status
// picture), drawn in code; other ids come from the toolkit's artwork.
QPixmap AppBitmap(int id);

// Loads a bitmap button's states by id (0 leaves a state without its own).
class CPlenkCBitmapButton;
void LoadAppBitmaps(CPlenkCBitmapButton* button, int normal, int pressed, int focused, int disabled);

}  // namespace plenk
