#pragma once
#include <QIcon>
#include <QPixmap>

namespace plenk {

// The program's bitmap and icon resources, by their resource ids. All artwork
// is drawn here in code: flat skins, labelled button states, message icons,
// tray icons and menu glyphs. An unknown id gives a null image, which the
// callers treat as a resource that failed to load.
QPixmap SkinBitmap(int id);
QIcon SkinIcon(int id);

// A skinned button image that carries `label`, for buttons without a
// resource of their own: state 0 normal, 1 pressed, 2 greyed; 30 pixels high.
QPixmap LabelledButtonBitmap(const char* label, int state, int width = 85);

// The updater's resources, a table of their own (its ids mean other images).
QPixmap UpdaterSkinBitmap(int id);

// Ids used by the toolkit itself.
namespace skin {
constexpr int kFlatGrey = 131;      // 100 x 100 of 0xDDDDDD: every window's background
constexpr int kMenuGrey = 341;      // 50 x 50 of 0x666666: the menus' background
constexpr int kIconQuestion = 258;  // message icons, 60 x 60
constexpr int kIconError = 259;
constexpr int kIconInformation = 260;
constexpr int kTrayLoggedIn = 161;  // tray icons, 32 x 32
constexpr int kMainIcon = 262;
constexpr int kTrayFrameFirst = 273;  // animation frames 273 to 276
constexpr int kTrayFrameCount = 4;
constexpr int kRowCurrent = 289;  // list row marks, 16 x 16
constexpr int kRowOther = 406;
}  // namespace skin

namespace updaterskin {
constexpr int kBackground = 129;       // 100 x 100, light grey
constexpr int kDownloadPicture = 131;  // 60 x 60, a download arrow in a disc
constexpr int kIconError = 134;        // message icons, 60 x 60
constexpr int kIconInformation = 135;
constexpr int kIconQuestion = 136;
}  // namespace updaterskin

}  // namespace plenk
