/*
 * Draws the dialog's bitmaps at run time. PreferenceBitmap looks an id up in kFaces, where the
 * matching column also settles the look, and DrawFace paints the button; ids outside the table are
 * tried as status lights and then as the rule. Nothing is cached, so each successful call paints a
 * new pixmap.
 */
#include "preferences/pages/PreferenceArtwork.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace plenk {
namespace {

struct Face {
    int normal;
    int selected;
    int disabled;  // 0: none
    const char* word;
};

// The ids must match those in the dialog's kPageRows and LoadFaces calls, since an id found
// nowhere yields a null pixmap.
constexpr Face kFaces[] = {
    {379, 380, 0, "DOWNLOAD"},    {391, 393, 0, "CONNECTION"},  {382, 383, 0, "SYNC"},
    {394, 396, 0, "LOGGING"},     {385, 386, 0, "XML"},         {389, 390, 0, "INFO SERVICE"},
    {398, 400, 0, "AUTO-UPDATE"}, {454, 455, 0, "TRANSCODING"}, {502, 503, 0, "FILES"},
    {521, 522, 0, "UPLOAD"},      {213, 215, 214, "SAVE"},      {192, 194, 193, "CANCEL"},
    {183, 185, 184, "?"},
};

enum class Look { Normal, Selected, Disabled };

QPixmap DrawFace(const Face& face, Look look)
{
    // A one-character word marks the small 30 x 30 button. Of the rest, a face with a disabled id
    // is 85 wide and a navigation face 115.
    const bool small = face.word[1] == '\0';
    const QSize size = small ? QSize(30, 30) : face.disabled ? QSize(85, 30) : QSize(115, 30);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xDD, 0xDD, 0xDD));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = look == Look::Selected   ? QColor(0x1C, 0x5A, 0xB4)
                       : look == Look::Disabled ? QColor(0xA8, 0xA8, 0xA8)
                                                : QColor(0x55, 0x55, 0x55);
    p.setPen(QPen(ink, 1));
    p.setBrush(look == Look::Selected ? QColor(0xEE, 0xF4, 0xFC) : QColor(0xF2, 0xF2, 0xF2));
    // The half-pixel inset centres the 1-pixel pen on whole pixels: at width 115 the sides run at
    // 1.5 and 113.5, filling columns 1 and 113.
    p.drawRoundedRect(QRectF(1.5, 1.5, size.width() - 3, size.height() - 3), 5, 5);
    // The small icon left of the word.
    p.setBrush(ink);
    if (!small) p.drawEllipse(QRectF(8, size.height() / 2.0 - 4, 8, 8));
    QFont font;
    font.setBold(true);
    font.setPixelSize(small ? 16 : 11);
    p.setFont(font);
    // The text area starts at 20 to clear the dot, which ends at 16; for a width of 115 it is 93
    // wide.
    p.drawText(small ? QRect(QPoint(0, 0), size) : QRect(20, 0, size.width() - 22, size.height()), Qt::AlignCenter,
               QString::fromLatin1(face.word));
    return QPixmap::fromImage(image);
}

QPixmap Light(const QColor& colour)
{
    QImage image(16, 15, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(1.5, 1, 13, 13));
    return QPixmap::fromImage(image);
}

}  // namespace

QPixmap PreferenceBitmap(int id)
{
    for (const Face& face : kFaces) {
        if (id == face.normal) return DrawFace(face, Look::Normal);
        if (id == face.selected) return DrawFace(face, Look::Selected);
        // The first test keeps id 0 from matching the faces that have no disabled look.
        if (face.disabled && id == face.disabled) return DrawFace(face, Look::Disabled);
    }
    if (id == prefart::kLightGrey) return Light(QColor(0x9A, 0x9A, 0x9A));
    if (id == prefart::kLightGreen) return Light(QColor(0x2E, 0xB8, 0x3C));
    if (id == prefart::kLightRed) return Light(QColor(0xD8, 0x2C, 0x2C));
    if (id == prefart::kRule) {
        QImage image(773, 5, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xDD, 0xDD, 0xDD));
        QPainter p(&image);
        p.fillRect(0, 2, 773, 1, QColor(0x88, 0x88, 0x88));
        return QPixmap::fromImage(image);
    }
    return {};
}

}  // namespace plenk
