/*
 * Stacks four picture buttons inside the main window and signals a click by index, which kArt,
 * kButtonIds and m_buttons share. The menu starts hidden; Slide resizes it and shows or hides it.
 * ApplyPermissions switches its buttons together with those of the sub-menus, which it reaches
 * through a callback.
 */
#include "shell/app/CMainMenuDlg.h"

#include "core/settings/AgentSettings.h"
#include "shell/app/AgentPage.h"
#include "shell/app/AppArtwork.h"
#include "shell/app/CSubMenuDlg.h"
#include "shell/app/logic/AgentConfiguration.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/SkinImages.h"

namespace plenk {

namespace {
constexpr int kSlidePixels = 122;
struct MenuButtonArt {
    int normal, focused, disabled;
    const char* tip;
};
constexpr MenuButtonArt kArt[4] = {
    {284, 294, 353, "Check for any queued PLENK Downloads"},
    {285, 295, 354, "Create A Release or Upload A File"},
    {439, 441, 442, "Utlilize PLENK Manager Tools"},
    {322, 323, 356, "Burn a CD"},
};
}  // namespace

CMainMenuDlg::CMainMenuDlg(QWidget* parent) : CDialogSK(kTemplateId, parent)
{
    // A dialog is a window of its own by default; plain widget flags embed it in the parent.
    setWindowFlags(Qt::Widget);
    resize(DialogUnits::ToPixels(86, 251));
    for (int i = 0; i < 4; ++i) {
        auto* button = new CPlenkCBitmapButton(this);
        SetControlId(button, kButtonIds[i]);
        // The focused picture serves for pressed too. LoadAppBitmaps also resizes the button, so
        // the geometry is set after it.
        LoadAppBitmaps(button, kArt[i].normal, kArt[i].focused, kArt[i].focused, kArt[i].disabled);
        // Placeholders 1180 to 1183, 77 x 61 units each, stacked.
        button->setGeometry(DialogUnits::ToPixels(4, 2 + i * 62, 77, 61));
        button->setToolTip(QString::fromLatin1(kArt[i].tip));
        connect(button, &QAbstractButton::clicked, this, [this, i] { emit ButtonClicked(i); });
        m_buttons[i] = button;
    }
    SetEasyMove(false);
    SetBitmap(SkinBitmap(skin::kMenuGrey));
    SetDrawMode(kDrawStretched);
    hide();
}

void CMainMenuDlg::DisableAllButtons()
{
    for (CPlenkCBitmapButton* button : m_buttons) button->setEnabled(false);
}

// The width changes relative to the last call, so calls have to alternate. m_area starts slid out
// at 125: hiding gives 3 and showing 125 again, while showing twice in a row would add another
// 122.
void CMainMenuDlg::Slide(bool shown)
{
    m_area.setWidth(m_area.width() + (shown ? kSlidePixels : -kSlidePixels));
    setGeometry(m_area);
    setVisible(shown);
    if (shown) raise();
}

void CMainMenuDlg::ApplyPermissions(const AgentSettings& settings, const std::function<CSubMenuDlg*(int)>& subMenu)
{
    // Null is accepted because a sub-menu may not be there; its buttons are then skipped.
    const auto enable = [](CPlenkCBitmapButton* button, bool on) {
        if (button) button->setEnabled(on);
    };
    const auto subMenuButton = [&subMenu](int page, int id) -> CPlenkCBitmapButton* {
        CSubMenuDlg* menu = subMenu(page);
        return menu ? menu->Button(id) : nullptr;
    };
    // Only the exact value 1 grants; any other number switches these buttons off.
    const bool downloads = settings.session_flag_1 == 1;
    enable(Button(0), downloads);
    for (int id : {1204, 1205, 1206}) enable(subMenuButton(kPageDownloadMenu, id), downloads);
    // Switched off in each run, whatever the permissions say.
    enable(subMenuButton(kPageDownloadMenu, 1207), false);
    const bool burning = settings.session_flag_4 == 1;
    enable(Button(3), burning);
    enable(subMenuButton(kPageBurnMenu, 1292), burning);

    const PermissionButtons buttons = ButtonsForPermissions(settings.has_permission_78, settings.has_permission_80);
    enable(Button(1), buttons.upload);
    enable(subMenuButton(kPageUploadMenu, 1279), buttons.release);
    enable(subMenuButton(kPageUploadMenu, 1280), buttons.fileUpload);
    enable(Button(2), buttons.tools);
    enable(subMenuButton(kPageWatermarkMenu, 1243), buttons.scanner);
    enable(subMenuButton(kPageWatermarkMenu, 1244), buttons.burnWatermark);
    enable(subMenuButton(kPageWatermarkMenu, 1424), buttons.transcoder);
}

}  // namespace plenk
