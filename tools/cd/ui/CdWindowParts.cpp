/*
 * Gives the CD windows their common parts: message boxes for the drive client, caption buttons, a
 * key rule and the tray animation. The free functions keep no state of their own, so a caller of
 * FollowRunTray has to pass the same `shown` flag each time.
 */
#include "tools/cd/ui/CdWindowParts.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/SkinImages.h"

#include <QDialog>
#include <QKeyEvent>

namespace plenk {

bool PlenkDriveMessages::Show(const std::string& text, int buttonSet, int iconKind)
{
    return m_calls.Call<bool>([&] { return AskMessageBox(text, buttonSet, iconKind); }, false);
}

CPlenkCBitmapButton* MakeCaptionButton(QWidget* parent, int id, const char* caption, int x, int y, int width,
                                       int height)
{
    auto* button = new CPlenkCBitmapButton(parent);
    SetControlId(button, id);
    // The bitmaps are drawn for the width in pixels, so the dialog units have to be converted
    // first.
    const QRect place = DialogUnits::ToPixels(x, y, width, height);
    const int pixels = place.width();
    button->SetBitmaps(LabelledButtonBitmap(caption, 0, pixels), LabelledButtonBitmap(caption, 1, pixels), QPixmap(),
                       LabelledButtonBitmap(caption, 2, pixels));
    button->setGeometry(place);
    return button;
}

bool EndWithoutChoiceOnKey(QDialog* window, QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    window->done(0);
    return true;
}

void FollowRunTray(CSystemTray* tray, bool& shown, bool animating, const std::string& tooltip,
                   void (*restore)(CSystemTray&))
{
    // Leaves `shown` as it was, so a run without a tray icon never comes to `restore`.
    if (!tray) return;
    // Acts on changes only: repeated calls with `animating` true start the icon once, and the
    // first call with false restores it once.
    if (animating && !shown) {
        tray->SetIconList();
        tray->Animate();
    } else if (!animating && shown) {
        restore(*tray);
    }
    shown = animating;
    if (!tooltip.empty()) tray->SetTooltipText(tooltip);
}

}  // namespace plenk
