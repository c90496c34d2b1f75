/*
 * Checks how the skinned widgets look and react: unit conversion, bitmap drawing and masks,
 * dragging, control colours, system commands and button states. Drawing is judged by grabbing a
 * widget into an image and reading single pixels, or by comparing the whole image with the skin
 * bitmap. Input is simulated, and the tests that depend on the mouse first show their window with
 * ShowActive. Each test builds its own widgets, so no state passes from one to the next.
 */
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "shell/widgets/SkinColors.h"
#include "shell/widgets/SkinImages.h"
#include "shell/widgets/SysCommandWithParent.h"
#include "tests/support/QtTestApp.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace plenk;

TEST(DialogUnitsTest, ConvertsWithTheDialogFontBaseUnits)
{
    // The numbers fit 6/4 pixels per unit across and 13/8 down, rounded to the nearest pixel: 280
    // * 1.5 = 420 and 83 * 1.625 = 134.875, so 135. Halves go up: 11 * 1.5 = 16.5 becomes 17.
    EXPECT_EQ(DialogUnits::ToPixels(280, 83), QSize(420, 135));  // the message box
    EXPECT_EQ(DialogUnits::ToPixels(11, 7, 28, 20), QRect(17, 11, 42, 33));
    // Neighbouring slots share an edge instead of overlapping.
    const QRect middle = DialogUnits::ToPixels(156, 59, 57, 19);
    const QRect right = DialogUnits::ToPixels(213, 59, 57, 19);
    // The left slot starts at 156 * 1.5 = 234 and the right one at 213 * 1.5 = 319.5, so 320; the
    // left must therefore be 86 wide. QRect::right() is the last column inside, hence the 1 added.
    EXPECT_EQ(middle.right() + 1, right.left());
}

namespace {
// Left half red, right half blue: shows where copies of the bitmap start.
QPixmap TwoColourBitmap(int width, int height, QColor left = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, left);
    // The right part takes the remainder, so an odd width leaves no column unpainted: 41 splits
    // into 20 and 21.
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    // The painter must let go of the image before it is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

// grab() renders the widget even if it was never shown, so callers need no visible window.
QColor PixelOf(QWidget& window, QPoint point) { return window.grab().toImage().pixelColor(point); }
}  // namespace

TEST(CDialogSKTest, DrawModesPlaceTheBitmap)
{
    struct Case {
        int mode;
        QPoint point;
        QColor expected;  // invalid: the default background
    };
    // The dialog is 200 x 100 and the bitmap 40 x 20, with its colours meeting at x = 20. Tiled, x
    // = 165 falls on 165 - 4 * 40 = 5, which is red. Centred, the bitmap starts at (80, 40), so x
    // = 115 is its column 35, which is blue. Stretched, the colours meet at x = 100. Mode 7 is
    // none of the named modes and must leave the background bare.
    const Case cases[] = {
        {kDrawAtTopLeft, {5, 5}, Qt::red},
        {kDrawAtTopLeft, {35, 5}, Qt::blue},
        {kDrawAtTopLeft, {100, 50}, {}},
        {kDrawAtTopLeftToo, {35, 15}, Qt::blue},
        {kDrawTiled, {45, 5}, Qt::red},
        {kDrawTiled, {65, 25}, Qt::blue},
        {kDrawTiled, {165, 85}, Qt::red},
        {kDrawCentred, {85, 45}, Qt::red},
        {kDrawCentred, {115, 55}, Qt::blue},
        {kDrawCentred, {10, 10}, {}},
        {kDrawStretched, {10, 90}, Qt::red},
        {kDrawStretched, {190, 10}, Qt::blue},
        {7, {5, 5}, {}},
    };
    for (const Case& c : cases) {
        CDialogSK dialog(1);
        dialog.resize(200, 100);
        ASSERT_TRUE(dialog.SetBitmap(TwoColourBitmap(40, 20)));
        dialog.SetDrawMode(c.mode);
        const QColor background = dialog.palette().color(QPalette::Window);
        EXPECT_EQ(PixelOf(dialog, c.point), c.expected.isValid() ? c.expected : background)
            << "mode " << c.mode << " at " << c.point.x() << "," << c.point.y();
    }
}

TEST(CDialogSKTest, NullBitmapClearsTheSkinAndColourKeyCutsOnlyKeyPixels)
{
    CDialogSK dialog(1);
    dialog.resize(200, 100);
    dialog.SetDrawMode(kDrawStretched);
    dialog.SetColorKey(ColorFromColorRef(kColorKey));

    ASSERT_TRUE(dialog.SetBitmap(TwoColourBitmap(40, 20, ColorFromColorRef(kColorKey))));
    // Stretched to 200 pixels, the key-coloured half covers x below 100, so x = 10 is cut out and
    // x = 190 stays.
    EXPECT_FALSE(dialog.mask().contains(QPoint(10, 50)));  // magenta: transparent, click-through
    EXPECT_TRUE(dialog.mask().contains(QPoint(190, 50)));

    // A null bitmap is a valid request to clear the skin and returns true, not a failed load.
    EXPECT_TRUE(dialog.SetBitmap(QPixmap()));
    EXPECT_FALSE(dialog.HasBitmap());
    // An empty region from mask() means that no mask is set: the window is whole, not invisible.
    EXPECT_TRUE(dialog.mask().isEmpty());
    EXPECT_EQ(PixelOf(dialog, {190, 50}), dialog.palette().color(QPalette::Window));

    // The program's flat grey skin has no key pixel: the window stays whole.
    dialog.ApplySkin(false);
    EXPECT_TRUE(dialog.mask().isEmpty());
    EXPECT_EQ(PixelOf(dialog, {100, 50}), ColorFromColorRef(kWindowBackground));
}

TEST(CDialogSKTest, EasyMoveDragsFromEmptyPartsOnly)
{
    struct Case {
        bool easyMove;
        bool onButton;
        bool moves;
    };
    for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        CDialogSK dialog(1);
        dialog.resize(300, 200);
        dialog.SetEasyMove(c.easyMove);
        auto* button = new CPlenkCBitmapButton(&dialog);
        button->setGeometry(200, 150, 85, 30);
        ASSERT_TRUE(ShowActive(&dialog));
        // The position is read after showing, as the window may be placed only then.
        const QPoint start = dialog.pos();
        // The cast gives both branches one type; the two widget pointers do not convert to each
        // other.
        QWidget* target = c.onButton ? static_cast<QWidget*>(button) : &dialog;
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(target, QPoint(40, 30));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(40, 30));
        // The drag runs from (10, 10) to (40, 30), so a dialog that follows it ends up 30 to the
        // right and 20 down.
        EXPECT_EQ(dialog.pos(), c.moves ? start + QPoint(30, 20) : start)
            << "easy move " << c.easyMove << ", on button " << c.onButton;
    }
}

TEST(PlenkBkgroundClrTest, ColoursControlsAndKeepsOneTrackBarBrush)
{
    QWidget window;
    PlenkBkgroundClr colours;
    auto* edit = new QLineEdit(&window);
    auto* label = new QLabel(&window);
    auto* speed = new QSlider(&window);
    auto* other = new QSlider(&window);
    // The id is what sets this slider apart from the other one, which must keep its background
    // unfilled.
    SetControlId(speed, PlenkBkgroundClr::kSpeedTrackBarA);
    // Switched on beforehand, so that finding it off later proves OnCtlColor did it.
    label->setAutoFillBackground(true);
    // Five passes over the same window must still leave a single brush: it is reused, not made
    // anew for each repaint.
    for (int repaint = 0; repaint < 5; ++repaint) colours.OnCtlColor(&window);

    EXPECT_EQ(colours.OwnedBrushCount(), 1u);
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_FALSE(other->autoFillBackground());
    EXPECT_TRUE(speed->autoFillBackground());
    EXPECT_EQ(speed->palette().color(QPalette::Window), ColorFromColorRef(kWindowBackground));
}

TEST(SysCommandWithParentTest, CloseHidesWindowAndParentWithoutDestroyingThem)
{
    for (unsigned command : {0xF060u, 0xF062u}) {  // the low four bits do not count
        QWidget page;
        // A QPointer turns null when its object is deleted, so the check below can tell hiding
        // from destroying without touching a dead dialog.
        QPointer<QDialog> progress = new QDialog(&page);
        page.show();
        progress->show();
        // Close returns false, while minimise and restore further down return true.
        EXPECT_FALSE(OnSysCommandWithParent(progress, command));
        ASSERT_FALSE(progress.isNull());
        EXPECT_FALSE(progress->isVisible());
        EXPECT_FALSE(page.isVisible());
    }
    QWidget page;
    // The page owns the dialog and deletes it at the end of the test. A QDialog with a parent is
    // still a window of its own, so the state of both is checked.
    auto* progress = new QDialog(&page);
    page.show();
    progress->show();
    EXPECT_TRUE(OnSysCommandWithParent(progress, kScMinimize));
    EXPECT_TRUE(progress->isMinimized());
    EXPECT_TRUE(page.isMinimized());
    EXPECT_TRUE(OnSysCommandWithParent(progress, kScRestore));
    EXPECT_FALSE(progress->isMinimized());
    EXPECT_FALSE(page.isMinimized());
}

TEST(CPlenkCBitmapButtonTest, HandCursorWhileHoveredAndOneBitmapPerState)
{
    QWidget window;
    window.resize(200, 100);
    auto* button = new CPlenkCBitmapButton(&window);
    ASSERT_TRUE(button->LoadBitmaps(255, 257, 0, 256));  // OK: normal, pressed, disabled
    // The size hint comes from the loaded bitmaps, so they have to be loaded before the geometry
    // is set. A button of another size would also fail the whole-image comparisons below.
    button->setGeometry(QRect(QPoint(10, 10), button->sizeHint()));
    EXPECT_EQ(button->sizeHint(), QSize(85, 30));
    ASSERT_TRUE(ShowActive(&window));

    QTest::mouseMove(button, QPoint(20, 10));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(button->IsTracking());
    // The event is sent directly, so the test need not move the pointer off the button.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(button->IsTracking());

    // Images of different formats never compare equal, so both sides are brought to RGB32 first.
    const auto shows = [button](int id) {
        return button->grab().toImage().convertToFormat(QImage::Format_RGB32) ==
               SkinBitmap(id).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Without focus, the button is compared in its plain normal state.
    button->clearFocus();
    EXPECT_TRUE(shows(255));
    button->setDown(true);
    EXPECT_TRUE(shows(257));
    // Released before it is disabled, so that the last picture depends on the disabled state
    // alone.
    button->setDown(false);
    button->setEnabled(false);
    EXPECT_TRUE(shows(256));
}
