#include "shell/widgets/DialogUnits.h"

namespace plenk {

namespace {
// Rounded like the platform's MulDiv, so layouts land on the same pixels as the dialog templates.
int MulDivRounded(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}
}  // namespace

int DialogUnits::ToPixelsX(int units) { return MulDivRounded(units, kBaseUnitX, 4); }
int DialogUnits::ToPixelsY(int units) { return MulDivRounded(units, kBaseUnitY, 8); }

QRect DialogUnits::ToPixels(int x, int y, int width, int height)
{
    const int left = ToPixelsX(x);
    const int top = ToPixelsY(y);
    // Width and height from the far edges, so neighbouring controls never overlap.
    return QRect(left, top, ToPixelsX(x + width) - left, ToPixelsY(y + height) - top);
}

QSize DialogUnits::ToPixels(int width, int height) { return QSize(ToPixelsX(width), ToPixelsY(height)); }

}  // namespace plenk
