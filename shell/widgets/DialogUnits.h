#pragma once
#include <QRect>
#include <QSize>

namespace plenk {

// Dialog layouts are written in dialog units. Every dialog turns them into
// pixels here, with the base units of the 8-point dialog
// font (6 x 13 pixels), so a 57 x 19 button slot fits its 85 x 30 bitmap.
class DialogUnits final {
public:
    static constexpr int kBaseUnitX = 6;
    static constexpr int kBaseUnitY = 13;

    static int ToPixelsX(int units);
    static int ToPixelsY(int units);
    static QRect ToPixels(int x, int y, int width, int height);
    static QSize ToPixels(int width, int height);
};

}  // namespace plenk
