/*
 * Builds the main window's row of picture buttons once, then switches them on, off or over to
 * another page's artwork. The constructor makes each button as a child of the window under an id,
 * and the other methods keep no pointers but look the buttons up again by that id. The window
 * therefore has to outlive this object, and the buttons must stay its children.
 */
#include "shell/app/MainWindowBar.h"

#include "shell/app/AgentPage.h"
#include "shell/app/AppArtwork.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"

namespace plenk {

MainWindowBar::MainWindowBar(QWidget& window) : m_window(window)
{
    // Left to right.
    Make(CPlenkAgentDlg::kShowHideMenu, 0, 0, 0, QRect(4, 26, 18, 60))->setToolTip(QStringLiteral("Show/Hide Menu"));
    // Picture number 0 makes Make skip the bitmap loading.
    Make(CPlenkAgentDlg::kUnused, 0, 0, 0, QRect())->hide();
    Make(CPlenkAgentDlg::kPageSecond, 0, 0, 0, QRect(540, 436, 110, 30))->hide();
    Make(CPlenkAgentDlg::kPageAction, 0, 0, 0, QRect(669, 436, 110, 30))->hide();
    Make(CPlenkAgentDlg::kHelp, 183, 185, 184, QRect(529, 1, 80, 24))->setToolTip(QStringLiteral("Goto PLENK Help"));
    Make(CPlenkAgentDlg::kHome, 362, 364, 363, QRect(444, 1, 80, 24))->setToolTip(QStringLiteral("Home"));
    // The top row steps by 85 pixels: 80 of button and 5 of gap, so 444, 529, 614, 699.
    Make(CPlenkAgentDlg::kWebSite, 427, 428, 429, QRect(614, 1, 80, 24))
        ->setToolTip(QStringLiteral("Open PLENK Website"));
    Make(CPlenkAgentDlg::kErrorReport, 512, 513, 518, QRect(699, 1, 80, 24))->hide();
}

// The window owns the button as its Qt parent, so nothing here deletes it.
CPlenkCBitmapButton* MainWindowBar::Make(int id, int normal, int pressed, int disabled, const QRect& place)
{
    auto* button = new CPlenkCBitmapButton(&m_window);
    SetControlId(button, id);
    if (normal) LoadAppBitmaps(button, normal, pressed, 0, disabled);
    button->setGeometry(place);
    return button;
}

// The cast is unchecked, so pass only ids that the constructor gave to Make.
CPlenkCBitmapButton* MainWindowBar::Button(int id) const
{
    return static_cast<CPlenkCBitmapButton*>(FindControl(&m_window, id));
}

void MainWindowBar::SetEnabled(bool enabled)
{
    for (int id :
         {CPlenkAgentDlg::kShowHideMenu, CPlenkAgentDlg::kHelp, CPlenkAgentDlg::kHome, CPlenkAgentDlg::kWebSite})
        Button(id)->setEnabled(enabled);
}

void MainWindowBar::ShowPageAction(int pageCode)
{
    CPlenkCBitmapButton* action = Button(CPlenkAgentDlg::kPageAction);
    CPlenkCBitmapButton* second = Button(CPlenkAgentDlg::kPageSecond);
    // Hidden before the lookup, so that a page without an action does not keep the previous page's
    // button.
    action->hide();
    second->hide();
    const PageFrame* frame = FindPageFrame(pageCode);
    if (!frame || !frame->action.normal) return;
    const PageAction& art = frame->action;
    LoadAppBitmaps(action, art.normal, art.pressed, 0, art.disabled);
    action->setGeometry(669, 436, 110, 30);
    action->setToolTip(QString::fromLatin1(art.tip));
    if (art.withWebSite) {
        LoadAppBitmaps(second, 189, 191, 0, 190);
        second->setToolTip(QStringLiteral("Open PLENK WebSite"));
    }
    action->show();
    action->raise();
}

}  // namespace plenk
