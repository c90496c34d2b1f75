/*
 * Paints the program's bitmaps and icons with QPainter when a caller asks for a resource id. A
 * lookup compares the id with fixed ids and a button table, picks a drawing helper, and the helper
 * paints into a fresh QImage that is returned as a pixmap. Nothing is cached, so asking twice
 * draws twice. The main program and the updater have separate lookups because the same number can
 * mean different pictures: 137 is a gear in one and a normal OK button in the other. Tray pictures
 * come out only through the icon lookup; the bitmap lookup gives a null pixmap for their ids.
 */
#include "shell/widgets/SkinImages.h"

#include "shell/widgets/SkinColors.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QFontMetrics>
#include <QRadialGradient>
#include <array>

namespace plenk {

namespace {

enum class ButtonState { Normal, Pressed, Disabled };

// One row ties the three ids of a button to the caption painted on it. An id of 0 means the button
// has no image for that state, so a search for 0 must not reach the rows.
struct ButtonBitmaps {
    int normal;
    int pressed;
    int disabled;
    const char* label;
    // Rows that leave the width out get 85, the same default that Button uses.
    int width = 85;
};

// Labels are part of the artwork, as the buttons carry no caption.
constexpr std::array<ButtonBitmaps, 14> kButtons{{
    {249, 251, 250, "YES"},
    {252, 254, 253, "NO"},
    {255, 257, 256, "OK"},
    {192, 194, 193, "CANCEL"},
    {401, 420, 402, "MORE INFO"},
    {210, 212, 211, "ACCEPT"},  // the video check's result page
    {144, 146, 145, "CLOSE"},   // the about box and the download error report
    // The upload pages' file buttons, as wide as their 84-unit slots.
    {167, 169, 168, "ADD FILES", 126},
    {170, 172, 171, "ADD FROM CD", 126},
    {411, 413, 412, "REMOVE", 126},
    {414, 416, 415, "REMOVE ALL", 126},
    {319, 321, 320, "OPEN", 126},
    {179, 181, 180, "EDIT INFO", 126},
    {176, 178, 177, "OPEN", 126},  // the watermark scanner's open (play) button
}};

// The updater's own button images: normal, pressed, greyed (147 reads "CLOSE").
constexpr std::array<ButtonBitmaps, 5> kUpdaterButtons{{
    {137, 139, 138, "OK"},
    {140, 141, 142, "YES"},
    {143, 144, 145, "NO"},
    {146, 148, 0, "CANCEL"},
    {0, 0, 147, "CLOSE"},
}};

// The discs shade from the light blue to the dark one; the dark one also fills the arrow of the
// current row.
const QColor kDiscLight(0x5A, 0xA0, 0xE6);
const QColor kDiscDark(0x1C, 0x5A, 0xA8);
const QColor kGlyph(0x0F, 0x38, 0x5D);

QImage NewImage(int width, int height, const QColor& fill)
{
    // A new QImage holds undefined pixels, so the fill is needed even for a transparent picture.
    // The format has an alpha channel, which the tray icons, row marks and menu glyphs need for
    // their see-through corners.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QPixmap Flat(int width, int height, std::uint32_t colorRef)
{
    return QPixmap::fromImage(NewImage(width, height, ColorFromColorRef(colorRef)));
}

// Paints a 30-pixel-high button: the state picks the gradient and text colour, then the caption
// goes on top. The corners outside the rounded frame keep the window's background colour, so the
// button blends in only on that grey.
QPixmap Button(const char* label, ButtonState state, int width = 85)
{
    QImage image = NewImage(width, 30, ColorFromColorRef(kWindowBackground));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 30);
    QColor text(0x20, 0x20, 0x20);
    switch (state) {
        case ButtonState::Normal:
            fill.setColorAt(0, QColor(0xF6, 0xF6, 0xF6));
            fill.setColorAt(1, QColor(0xB4, 0xB4, 0xB4));
            break;
        // The pressed gradient runs from dark to light, the reverse of the normal one, which makes
        // the button look sunken.
        case ButtonState::Pressed:
            fill.setColorAt(0, QColor(0xA0, 0xA0, 0xA0));
            fill.setColorAt(1, QColor(0xD4, 0xD4, 0xD4));
            break;
        case ButtonState::Disabled:
            fill.setColorAt(0, QColor(0xE8, 0xE8, 0xE8));
            fill.setColorAt(1, QColor(0xD0, 0xD0, 0xD0));
            text = QColor(0x9A, 0x9A, 0x9A);
            break;
    }
    p.setPen(QPen(QColor(0x6E, 0x6E, 0x6E), 1));
    p.setBrush(fill);
    // The half-pixel inset centres the one-pixel outline on whole pixels: at width 85 the frame
    // runs from 0.5 to 84.5, so its stroke fills columns 0 to 84 and is not cut off.
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, 29), 5, 5);
    QFont font;
    // Captions start at 12 pixels and stop shrinking at 7, even if they are still too wide there.
    // A button of width 85 leaves 77 pixels for the text.
    font.setPixelSize(12);
    font.setBold(true);
    // A long caption shrinks until it fits its button.
    while (font.pixelSize() > 7 && QFontMetrics(font).horizontalAdvance(QString::fromLatin1(label)) > width - 8)
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.setPen(text);
    // Moving the text box by one pixel without resizing it shifts the centred caption right and
    // down while the button is pressed.
    const int shift = state == ButtonState::Pressed ? 1 : 0;
    p.drawText(QRect(shift, shift, width, 30), Qt::AlignCenter, QString::fromLatin1(label));
    return QPixmap::fromImage(image);
}

// 16 x 16 list marks: an arrow for the current row, a small dot for the others.
QPixmap RowMarker(bool current)
{
    QImage image = NewImage(16, 16, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (current) {
        p.setBrush(kDiscDark);
        p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(13, 8), QPointF(4, 13)}));
    } else {
        p.setBrush(QColor(0xB0, 0xB0, 0xB0));
        p.drawEllipse(QRectF(6, 6, 4, 4));
    }
    return QPixmap::fromImage(image);
}

// Leaves the painter with no pen and the gradient as its brush, so whatever is drawn next has to
// set its own pen.
void DrawDisc(QPainter& p, const QRectF& bounds)
{
    // The bright spot sits a sixth of the size up and left of the centre. For the 52-pixel disc at
    // (4, 4) that is about (21.3, 21.3) instead of (30, 30), with a radius of 32.5.
    QRadialGradient fill(bounds.center() - QPointF(bounds.width() / 6, bounds.height() / 6), bounds.width() / 1.6);
    fill.setColorAt(0, kDiscLight);
    fill.setColorAt(1, kDiscDark);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(bounds);
}

// The strokes join the corners of the bounds, and their round caps reach half the pen width beyond
// them.
void DrawCross(QPainter& p, const QRectF& bounds, qreal width)
{
    p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(bounds.topLeft(), bounds.bottomRight());
    p.drawLine(bounds.topRight(), bounds.bottomLeft());
}

void DrawLetter(QPainter& p, const QRectF& bounds, const QString& letter, bool serif)
{
    QFont font(serif ? QStringLiteral("DejaVu Serif") : QString());
    // The letter's size follows the disc, cut to whole pixels: 32 for a height of 52, 18 for 30
    // and 8 for 14.
    font.setPixelSize(static_cast<int>(bounds.height() * 0.62));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(bounds, Qt::AlignCenter, letter);
}

enum class Sign { Cross, Question, Information, DownloadArrow };

// A white sign in a blue disc, 60 x 60.
QPixmap MessageIcon(Sign sign)
{
    QImage image = NewImage(60, 60, ColorFromColorRef(kWindowBackground));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(4, 4, 52, 52);
    DrawDisc(p, disc);
    switch (sign) {
        case Sign::Cross:
            DrawCross(p, QRectF(20, 20, 20, 20), 7);
            break;
        case Sign::Question:
            DrawLetter(p, disc, QStringLiteral("?"), false);
            break;
        case Sign::Information:
            DrawLetter(p, disc, QStringLiteral("i"), true);
            break;
        case Sign::DownloadArrow:
            p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(30, 15), QPointF(30, 38));
            p.drawPolyline(QPolygonF({QPointF(20, 29), QPointF(30, 39), QPointF(40, 29)}));
            p.drawLine(QPointF(18, 45), QPointF(42, 45));
            break;
    }
    return QPixmap::fromImage(image);
}

// Tray icons: the blue disc with a "P"; the animation turns a white arc by a
// quarter per frame, so the four frames read as one rotation.
QPixmap TrayIcon(int id)
{
    QImage image = NewImage(32, 32, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawDisc(p, QRectF(1, 1, 30, 30));
    // Animation frames return early with the arc alone; the other tray ids go on to the letter.
    if (id >= skin::kTrayFrameFirst && id < skin::kTrayFrameFirst + skin::kTrayFrameCount) {
        const int frame = id - skin::kTrayFrameFirst;
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Frame
        // 0 starts at the top (90 degrees), frame 1 at 0, frame 2 at -90 and frame 3 at -180; the
        // negative span draws 120 degrees clockwise from there.
        p.drawArc(QRectF(7, 7, 18, 18), (90 - frame * 90) * 16, -120 * 16);
        return QPixmap::fromImage(image);
    }
    DrawLetter(p, QRectF(1, 1, 30, 30), QStringLiteral("P"), false);
    // The logged-in icon is the main icon plus a green dot at the lower right.
    if (id == skin::kTrayLoggedIn) {
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(QColor(0x2E, 0xB8, 0x3C));
        p.drawEllipse(QRectF(21, 21, 10, 10));
    }
    return QPixmap::fromImage(image);
}

// The last stop of SkinBitmap: an id without a case here ends as a null pixmap.
QPixmap MenuGlyph(int id)
{
    QImage image = NewImage(16, 16, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen and empty brush set here serve the plain line glyphs; a case that wants other
    // colours replaces them, which is harmless because one call draws one glyph.
    p.setPen(QPen(kGlyph, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (id) {
        case 134:  // user
            p.drawEllipse(QRectF(5, 1.5, 6, 6));
            // Half a turn from three o'clock over the top gives the shoulders; the lower half of
            // the ellipse, which would leave the picture, is not drawn.
            p.drawArc(QRectF(2, 9, 12, 10), 0, 180 * 16);
            break;
        case 135:  // about, updates
            DrawDisc(p, QRectF(1, 1, 14, 14));
            DrawLetter(p, QRectF(1, 1, 14, 14), QStringLiteral("i"), true);
            break;
        case 137:  // preferences: a gear
            p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
            // Eight teeth, 45 degrees apart, reach from 4.5 to 7 pixels off the centre. Saving and
            // restoring around each tooth keeps the translations and rotations from adding up.
            for (int i = 0; i < 8; ++i) {
                p.save();
                p.translate(8, 8);
                p.rotate(i * 45);
                p.drawLine(QPointF(0, 4.5), QPointF(0, 7));
                p.restore();
            }
            break;
        case 138:  // log in: arrow into a door
        // Both ids share the door frame; only the arrow's direction differs.
        case 139:  // log off: arrow out of it
            p.drawPolyline(QPolygonF({QPointF(9, 2), QPointF(14, 2), QPointF(14, 14), QPointF(9, 14)}));
            if (id == 138) {
                p.drawLine(QPointF(2, 8), QPointF(10, 8));
                p.drawPolyline(QPolygonF({QPointF(7, 5), QPointF(10, 8), QPointF(7, 11)}));
            } else {
                p.drawLine(QPointF(11, 8), QPointF(2, 8));
                p.drawPolyline(QPolygonF({QPointF(5, 5), QPointF(2, 8), QPointF(5, 11)}));
            }
            break;
        case 142:  // exit
            p.setPen(QPen(QColor(0xB0, 0x20, 0x20), 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(3, 3), QPointF(13, 13));
            p.drawLine(QPointF(13, 3), QPointF(3, 13));
            break;
        case 270:  // check for downloads
            p.drawLine(QPointF(8, 2), QPointF(8, 12));
            p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(8, 12), QPointF(12, 8)}));
            p.drawLine(QPointF(2, 14.5), QPointF(14, 14.5));
            break;
        case 271:  // folder
            // The polygon is filled with the current brush, so the yellow must be set before it is
            // drawn.
            p.setBrush(QColor(0xF2, 0xC9, 0x4C));
            p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(14.5, 5),
                                     QPointF(14.5, 13.5), QPointF(1.5, 13.5)}));
            break;
        case 336:  // open manager: a window
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            p.drawLine(QPointF(1.5, 5.5), QPointF(14.5, 5.5));
            break;
        case 404:  // web site: a globe
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.drawEllipse(QRectF(5, 1.5, 6, 13));
            p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
            break;
        default:
            return {};
    }
    return QPixmap::fromImage(image);
}

}  // namespace

QPixmap LabelledButtonBitmap(const char* label, int state, int width)
{
    // Any state other than 1 or 2 gives the normal look.
    const auto look = state == 1 ? ButtonState::Pressed : state == 2 ? ButtonState::Disabled : ButtonState::Normal;
    return Button(label, look, width);
}

// Tries the fixed ids, then the button table, then the menu glyphs, and the first match wins. An
// id added to the button table would therefore hide a menu glyph of the same number.
QPixmap SkinBitmap(int id)
{
    if (id == skin::kFlatGrey) return Flat(100, 100, kWindowBackground);
    if (id == skin::kMenuGrey) return Flat(50, 50, kMenuBackground);
    if (id == skin::kIconError) return MessageIcon(Sign::Cross);
    if (id == skin::kIconQuestion) return MessageIcon(Sign::Question);
    if (id == skin::kIconInformation) return MessageIcon(Sign::Information);
    if (id == skin::kRowCurrent || id == skin::kRowOther) return RowMarker(id == skin::kRowCurrent);
    for (const ButtonBitmaps& button : kButtons) {
        if (id == button.normal) return Button(button.label, ButtonState::Normal, button.width);
        if (id == button.pressed) return Button(button.label, ButtonState::Pressed, button.width);
        if (id == button.disabled) return Button(button.label, ButtonState::Disabled, button.width);
    }
    return MenuGlyph(id);
}

QPixmap UpdaterSkinBitmap(int id)
{
    if (id == updaterskin::kBackground) return Flat(100, 100, kWindowBackground);
    if (id == updaterskin::kDownloadPicture) return MessageIcon(Sign::DownloadArrow);
    if (id == updaterskin::kIconError) return MessageIcon(Sign::Cross);
    if (id == updaterskin::kIconInformation) return MessageIcon(Sign::Information);
    if (id == updaterskin::kIconQuestion) return MessageIcon(Sign::Question);
    for (const ButtonBitmaps& button : kUpdaterButtons) {
        // Zero marks an absent image in this table. Without this stop, id 0 would match the greyed
        // entry of the CANCEL row and draw a button instead of giving a null pixmap.
        if (id == 0) break;
        // No width is passed, so the updater's buttons are drawn 85 wide whatever their row says.
        if (id == button.normal) return Button(button.label, ButtonState::Normal);
        if (id == button.pressed) return Button(button.label, ButtonState::Pressed);
        if (id == button.disabled) return Button(button.label, ButtonState::Disabled);
    }
    return {};
}

QIcon SkinIcon(int id)
{
    const bool frame = id >= skin::kTrayFrameFirst && id < skin::kTrayFrameFirst + skin::kTrayFrameCount;
    // TrayIcon draws the plain "P" for an id it does not know, so unknown ids have to be turned
    // away here to give a null icon.
    if (!frame && id != skin::kMainIcon && id != skin::kTrayLoggedIn) return {};
    return QIcon(TrayIcon(id));
}

}  // namespace plenk
