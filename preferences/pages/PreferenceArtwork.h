#pragma once
#include <QPixmap>

namespace plenk {

// The preferences dialog's own bitmaps, drawn in code by their resource ids:
// navigation faces (grey word when normal, blue when selected), the SAVE,
// CANCEL and ? buttons, the horizontal rule 225 and the status lights
// 221 (grey), 222 (green), 223 (red). An unknown id gives a null pixmap.
QPixmap PreferenceBitmap(int id);

namespace prefart {
constexpr int kLightGrey = 221;
constexpr int kLightGreen = 222;
constexpr int kLightRed = 223;
constexpr int kRule = 225;
}  // namespace prefart

}  // namespace plenk
