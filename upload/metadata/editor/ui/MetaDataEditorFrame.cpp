/*
 * Runs the window around the four panes and leaves the decisions to the controller. Button and tab
 * events go down to the controller, which calls back through the view methods to present, collect
 * or show a pane, set the navigation buttons or report errors. Attach must come before the dialog
 * starts, since OnInitDialog and the button handlers use the controller without a null test.
 * Values pass through unchanged; the frame itself only remembers which pane is shown.
 */
#include "upload/metadata/editor/ui/MetaDataEditorFrame.h"

#include "core/settings/AgentSettings.h"
#include "core/webservices/WebServices.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/SkinImages.h"
#include "upload/metadata/editor/ui/MetaDataPaneWidget.h"

#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTabBar>

namespace plenk {

namespace {
constexpr int kButtonY = 247;
}  // namespace

MetaDataEditorFrame::MetaDataEditorFrame(QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_tabs(PlaceControl(new QTabBar(this), kTabs, 10, 7, 411, 12)),
      m_paneFrame(PlaceControl(new QWidget(this), kPaneFrame, 10, 19, 411, 219))
{
    setWindowTitle(QStringLiteral("Info"));
    setModal(true);
    resize(DialogUnits::ToPixels(431, 270));
    ApplySkin(false);
    m_buttons = {MakeButton(kHelp, 7, 20, "?"), MakeButton(kPrevious, 32, 57, "PREVIOUS"),
                 MakeButton(kNext, 93, 57, "NEXT"), MakeButton(kCancel, 305, 57, "CANCEL"),
                 MakeButton(kOk, 366, 57, "OK")};
    connect(Button(kHelp), &QAbstractButton::clicked, this, &MetaDataEditorFrame::OnHelp);
    connect(Button(kPrevious), &QAbstractButton::clicked, this, &MetaDataEditorFrame::OnPreviousItem);
    connect(Button(kNext), &QAbstractButton::clicked, this, &MetaDataEditorFrame::OnNextItem);
    connect(Button(kCancel), &QAbstractButton::clicked, this, &MetaDataEditorFrame::OnCancelButton);
    connect(Button(kOk), &QAbstractButton::clicked, this, &MetaDataEditorFrame::OnOK);
    connect(m_tabs, &QTabBar::currentChanged, this, &MetaDataEditorFrame::OnTabChange);
    // Puts the empty frame behind its siblings. It serves only as the rectangle that the panes
    // copy their geometry from.
    m_paneFrame->lower();
}

CPlenkCBitmapButton* MetaDataEditorFrame::MakeButton(int id, int x, int width, const char* caption)
{
    auto* button = PlaceControl(new CPlenkCBitmapButton(this), id, x, kButtonY, width, 19);
    // PlaceControl takes dialog units, but the bitmaps are drawn in pixels, so the width is
    // converted for them.
    const int pixels = DialogUnits::ToPixelsX(width);
    button->SetBitmaps(LabelledButtonBitmap(caption, 0, pixels), LabelledButtonBitmap(caption, 1, pixels), QPixmap(),
                       LabelledButtonBitmap(caption, 2, pixels));
    return button;
}

CPlenkCBitmapButton* MetaDataEditorFrame::Button(int id) const
{
    // Gives null for an id that is none of the five buttons. The constructor and SetNavigation use
    // the result unchecked, so each id they ask for must be in m_buttons.
    for (CPlenkCBitmapButton* button : m_buttons)
        if (button && ControlId(button) == id) return button;
    return nullptr;
}

void MetaDataEditorFrame::Attach(MetaDataEditorController& controller,
                                 std::array<MetaDataPaneWidget*, kMetaKindCount> panes, const MetaDataFileSet& files)
{
    m_controller = &controller;
    m_panes = panes;
    m_files = &files;
    for (MetaDataPaneWidget* pane : m_panes) {
        // Qt::Widget makes the pane an embedded child instead of a window of its own. It stays
        // hidden until ShowPane picks it.
        pane->setParent(this);
        pane->setWindowFlags(Qt::Widget);
        pane->setGeometry(m_paneFrame->geometry());
        pane->hide();
    }
    controller.SetView(this);
}

void MetaDataEditorFrame::OnInitDialog()
{
    // Adding the first tab makes it current and emits currentChanged, which would reach the
    // controller before the panes are loaded. The blocker lasts to the end of the method, so it
    // covers LoadPanes as well.
    const QSignalBlocker blocker(m_tabs);
    for (MetaKind kind : {MetaKind::Audio, MetaKind::Video, MetaKind::Image, MetaKind::Document})
        m_tabs->addTab(QString::fromStdString(m_controller->TabCaption(kind)));
    m_controller->LoadPanes();
}

void MetaDataEditorFrame::PresentPane(MetaKind kind, const PaneValues& values) { Pane(kind)->Present(values); }

void MetaDataEditorFrame::CollectPane(MetaKind kind, PaneValues& values) { Pane(kind)->Collect(values); }

void MetaDataEditorFrame::ShowPane(MetaKind kind)
{
    // Null before the first pane is shown.
    if (m_shownPane) m_shownPane->hide();
    m_shownPane = Pane(kind);
    m_shownPane->setGeometry(m_paneFrame->geometry());
    m_shownPane->show();
    m_shownPane->raise();
    m_shownPane->FocusField(m_controller->Rules(kind).FocusField());
    // setCurrentIndex emits currentChanged at once when the index differs. The flag makes
    // OnTabChange ignore that signal, so only a tab change that did not start here goes to the
    // controller.
    m_changingTab = true;
    m_tabs->setCurrentIndex(static_cast<int>(kind));
    m_changingTab = false;
}

void MetaDataEditorFrame::OnTabChange(int index)
{
    if (!m_changingTab && m_controller) m_controller->OnTabChange(index);
}

void MetaDataEditorFrame::SetNavigation(bool nextEnabled, bool previousEnabled)
{
    Button(kNext)->setEnabled(nextEnabled);
    Button(kPrevious)->setEnabled(previousEnabled);
}

void MetaDataEditorFrame::ShowErrors(const std::string& text)
{
    CPlenkMessageBoxDlg box(this);
    box.SetMessageText(text);
    box.SetButtons(kButtonsOk);
    box.SetIcon(kIconInformation);
    box.SetSettings(m_files->SettingsPointer);
    ExecDialog(box);
}

void MetaDataEditorFrame::OnOK()
{
    // On false the window stays open with the entries still in the panes.
    if (m_controller->OnOK()) done(QDialog::Accepted);
}

void MetaDataEditorFrame::OnCancelButton() { done(0); }

void MetaDataEditorFrame::OnHelp()
{
    // Without settings the Help button does nothing.
    if (m_files->SettingsPointer) OpenPlenkWebBrowser(kHelpPage, *m_files->SettingsPointer, 0, m_files->HelpPath, 0);
}

void MetaDataEditorFrame::OnNextItem() { m_controller->OnNextItem(); }
void MetaDataEditorFrame::OnPreviousItem() { m_controller->OnPreviousItem(); }

void MetaDataEditorFrame::keyPressEvent(QKeyEvent* event)
{
    // Return and keypad Enter both act as OK whichever button is the default. Returning here keeps
    // the key from the base class, which could otherwise click a button as well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    CDialogSK::keyPressEvent(event);  // Escape: reject, nothing stored
}

}  // namespace plenk
