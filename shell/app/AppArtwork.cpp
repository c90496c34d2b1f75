/*
 * Paints the main program's buttons and logo in code. AppBitmap is the way in: it looks an id up
 * in kButtons, where the matching column picks the look and the row's shape picks size, background
 * and font for DrawButton. Three fixed ids go to Logo, the rest to the toolkit's SkinBitmap.
 * LoadAppBitmaps fills a button's states through the same lookup. Nothing is cached here, so a
 * repeated id is painted anew.
 */
#include "shell/app/AppArtwork.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/SkinColors.h"
#include "shell/widgets/SkinImages.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace plenk {

namespace {

enum class Look { Normal, Focused, Disabled };
enum class Shape { MainMenu, SubMenu, Bar, Action };

// One button's picture ids in the order normal, focused, disabled, which need not be numeric: HELP
// has 183, 185, 184, so 184 is the grey one. An id should stand in one row only, as the first
// match wins in AppBitmap.
struct ButtonArt {
    int normal;
    int focused;   // also the pressed picture
    int disabled;  // 0: none
    Shape shape;
    const char* label;
};

// Labels are part of the artwork: the buttons carry no caption.
constexpr ButtonArt kButtons[] = {
    {284, 294, 353, Shape::MainMenu, "DOWNLOAD"},
    {285, 295, 354, Shape::MainMenu, "UPLOAD"},
    {439, 441, 442, Shape::MainMenu, "TOOLS"},
    {322, 323, 356, Shape::MainMenu, "BURN"},
    {324, 343, 0, Shape::SubMenu, "CHECK FOR DOWNLOADS"},
    {504, 505, 0, Shape::SubMenu, "OPEN AUDIO FOLDER"},
    {506, 507, 0, Shape::SubMenu, "OPEN VIDEO FOLDER"},
    {327, 346, 361, Shape::SubMenu, "INSTRUCTIONS"},
    {330, 351, 0, Shape::SubMenu, "BURN AUDIO CD"},
    {426, 424, 425, Shape::SubMenu, "BURN VIDEO DVD"},
    {331, 349, 0, Shape::SubMenu, "WATERMARK SCANNER"},
    {332, 350, 357, Shape::SubMenu, "PLENK BURN"},
    {443, 444, 445, Shape::SubMenu, "TRANSCODER"},
    {496, 497, 498, Shape::SubMenu, "VIDEO PLAYBACK"},
    {328, 347, 358, Shape::SubMenu, "CREATE A RELEASE"},
    {329, 348, 359, Shape::SubMenu, "UPLOAD FILES"},
    {183, 185, 184, Shape::Bar, "HELP"},
    {362, 364, 363, Shape::Bar, "HOME"},
    {427, 428, 429, Shape::Bar, "WEB SITE"},
    {512, 513, 518, Shape::Bar, "ERRORS"},
    {280, 278, 279, Shape::Bar, ">"},  // show the menu
    {283, 281, 282, Shape::Bar, "<"},  // hide the menu
    {333, 335, 334, Shape::Action, "SCAN"},
    {447, 448, 449, Shape::Action, "TRANSCODE"},
    {313, 315, 314, Shape::Action, "BURN CD"},
    {186, 188, 187, Shape::Action, "UPLOAD"},
    {189, 191, 190, Shape::Action, "WEB SITE"},
    {152, 154, 153, Shape::Action, "UPLOAD LOG"},
};

QSize SizeOf(Shape shape, const char* label)
{
    switch (shape) {
        case Shape::MainMenu:
            return {116, 100};
        case Shape::SubMenu:
            return {355, 99};
        case Shape::Bar:
            // The one-character labels ">" and "<" get a narrow 18 by 60 tab; "HELP" has a second
            // character and gets 80 by 24. A label needs at least one character, or label[1] would
            // read past its end.
            return label[1] == '\0' ? QSize(18, 60) : QSize(80, 24);
        case Shape::Action:
            return {110, 30};
    }
    return {};
}

QPixmap DrawButton(const ButtonArt& art, Look look)
{
    const QSize size = SizeOf(art.shape, art.label);
    const bool onMenu = art.shape == Shape::MainMenu || art.shape == Shape::SubMenu;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Covers the whole image first, so the corners outside the rounded rectangle take the colour
    // of the surface behind the button.
    image.fill(ColorFromColorRef(onMenu ? kMenuBackground : kWindowBackground));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size.height());
    QColor text = Qt::white;
    switch (look) {
        case Look::Normal:
            fill.setColorAt(0, QColor(0x3C, 0x7E, 0xC8));
            fill.setColorAt(1, QColor(0x1C, 0x4A, 0x86));
            break;
        case Look::Focused:
            fill.setColorAt(0, QColor(0x5C, 0xA6, 0xF0));
            fill.setColorAt(1, QColor(0x2A, 0x66, 0xB4));
            break;
        case Look::Disabled:
            fill.setColorAt(0, QColor(0x8A, 0x8A, 0x8A));
            fill.setColorAt(1, QColor(0x70, 0x70, 0x70));
            text = QColor(0xC8, 0xC8, 0xC8);
            break;
    }
    p.setPen(QPen(QColor(0x10, 0x28, 0x48), 1));
    p.setBrush(fill);
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
    // under antialiasing: a 116 by 100 button gets a rectangle from 2.5, 2.5 to 113.5, 97.5.
    p.drawRoundedRect(QRectF(2.5, 2.5, size.width() - 5, size.height() - 5), 7, 7);
    QFont font;
    font.setBold(true);
    font.setPixelSize(art.shape == Shape::SubMenu ? 20 : art.shape == Shape::MainMenu ? 15 : 12);
    p.setFont(font);
    p.setPen(text);
    p.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, QString::fromLatin1(art.label));
    return QPixmap::fromImage(image);
}

QPixmap Logo(int width, int height, const QColor& background)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QIcon icon = SkinIcon(skin::kMainIcon);
    // Two thirds of the shorter side in integer arithmetic: 120 by 180 gives 80, placed at x 20,
    // and the caption starts at y 92 in 20-pixel type.
    const int disc = std::min(width, height) * 2 / 3;
    p.drawPixmap((width - disc) / 2, 8, icon.pixmap(disc, disc));
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(10, height / 9));
    p.setFont(font);
    // The caption is white on a dark background and dark blue on a light one, so it stays legible
    // on either.
    p.setPen(background.lightness() < 128 ? Qt::white : QColor(0x1C, 0x4A, 0x86));
    p.drawText(QRect(0, 12 + disc, width, height - disc - 12), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("PLENK\nManager"));
    return QPixmap::fromImage(image);
}

}  // namespace

QPixmap AppBitmap(int id)
{
    for (const ButtonArt& art : kButtons) {
        if (id == art.normal) return DrawButton(art, Look::Normal);
        if (id == art.focused) return DrawButton(art, Look::Focused);
        // Zero means no disabled picture; without this test id 0 would match the first such row,
        // CHECK FOR DOWNLOADS.
        if (art.disabled != 0 && id == art.disabled) return DrawButton(art, Look::Disabled);
    }
    if (id == 342) return Logo(120, 180, ColorFromColorRef(kMenuBackground));                 // sub-menu logo
    if (id == 456) return Logo(120, 150, ColorFromColorRef(kWindowBackground));               // about box logo
    if (id == 225) return Logo(90, 28, ColorFromColorRef(kWindowBackground)).scaled(90, 28);  // status picture
    return SkinBitmap(id);
}

void LoadAppBitmaps(CPlenkCBitmapButton* button, int normal, int pressed, int focused, int disabled)
{
    auto load = [](int id) { return id == 0 ? QPixmap() : AppBitmap(id); };
    button->SetBitmaps(load(normal), load(pressed), load(focused), load(disabled));
    // The size follows from the pictures just set; a caller that wants another geometry has to set
    // it after this call, as CMainMenuDlg does.
    button->resize(button->sizeHint());
}

}  // namespace plenk
