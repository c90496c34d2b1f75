/*
 * Runs the preferences dialog: the constructor lays out the buttons, the empty page stack and the
 * rule, and OnInitDialog later draws the faces, loads the settings, creates the pages and opens
 * the Download page. A navigation click goes through OnPageButton, which swaps the visible page
 * and then the pressed button. OK and Enter both end in OnOK, which closes the dialog only if
 * RunOk returns true. Pages, buttons and kPageRows share one index. The pages exist only once
 * OnInitDialog has run, so ShowPage and OnOK must not be called before it.
 */
#include "preferences/pages/CPreferenceDlg.h"

#include "core/util/Utility.h"
#include "preferences/pages/CPrefAgentUpdatePage.h"
#include "preferences/pages/CPrefCdServicePage.h"
#include "preferences/pages/CPrefConnectPage.h"
#include "preferences/pages/CPrefDownloadPage.h"
#include "preferences/pages/CPrefFilesPage.h"
#include "preferences/pages/CPrefItunesPage.h"
#include "preferences/pages/CPrefLoggingPage.h"
#include "preferences/pages/CPrefTranscodePage.h"
#include "preferences/pages/CPrefUploadPage.h"
#include "preferences/pages/CPrefXmlPage.h"
#include "preferences/pages/PreferenceArtwork.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"

#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>

namespace plenk {
namespace {

// One row per page index.
struct PageRow {
    int templateId;
    int buttonId;
    int frameY;  // y of the frame the button sits on (x 10, 77 x 19)
    int normal;
    int selected;
    const char* caption;
};

// Rows follow the page index, not the screen: Upload is last here, yet its y of 43 puts its button
// second, between Download at 21 and Connection at 64.
constexpr PageRow kPageRows[kPreferencePageCount] = {
    {217, 1284, 21, 379, 380, "Download"},    {218, 1308, 64, 391, 393, "Connection"},
    {375, 1311, 85, 382, 383, "iTunes"},      {376, 1317, 106, 394, 396, "Logging"},
    {377, 1327, 127, 385, 386, "XML"},        {378, 1330, 148, 389, 390, "CD Service"},
    {397, 1287, 169, 398, 400, "App Update"}, {453, 1449, 190, 454, 455, "Transcode"},
    {500, 1534, 211, 502, 503, "Files"},      {520, 1577, 43, 521, 522, "Upload"},
};

// The order in which the pages are created and filled.
constexpr int kCreationOrder[] = {kPageConnection, kPageDownload,  kPageItunes,    kPageLogging, kPageXml,
                                  kPageCdService,  kPageAppUpdate, kPageTranscode, kPageFiles,   kPageUpload};

void LoadFaces(CPlenkCBitmapButton* button, int normal, int selected, int disabled)
{
    // A disabled id of 0 means the button has no such face and passes an empty pixmap.
    button->SetBitmaps(PreferenceBitmap(normal), PreferenceBitmap(selected), {},
                       disabled ? PreferenceBitmap(disabled) : QPixmap());
}

CPlenkCBitmapButton* MakeButton(QWidget* dialog, int id, const QRect& frameUnits)
{
    auto* button = new CPlenkCBitmapButton(dialog);
    SetControlId(button, id);
    button->setGeometry(DialogUnits::ToPixels(frameUnits.x(), frameUnits.y(), frameUnits.width(), frameUnits.height()));
    return button;
}

// The Files page reads the XML page's "Download XML" box, so XML comes first.
PreferencePage* CreatePage(int index, QWidget* stack, const CPrefXmlPage* xmlPage)
{
    switch (index) {
        case kPageDownload:
            return new CPrefDownloadPage(stack);
        case kPageConnection:
            return new CPrefConnectPage(stack);
        case kPageItunes:
            return new CPrefItunesPage(stack);
        case kPageLogging:
            return new CPrefLoggingPage(stack);
        case kPageXml:
            return new CPrefXmlPage(stack);
        case kPageCdService:
            return new CPrefCdServicePage(stack);
        case kPageAppUpdate:
            return new CPrefAgentUpdatePage(stack);
        case kPageTranscode:
            return new CPrefTranscodePage(stack);
        case kPageFiles:
            return new CPrefFilesPage(stack, xmlPage);
        // Upload comes through here, and so would an index without a case of its own, so a new
        // page needs its case above.
        default:
            return new CPrefUploadPage(stack);
    }
}

}  // namespace

CPreferenceDlg::CPreferenceDlg(QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_okButton(MakeButton(this, kIdOk, QRect(439, 256, 57, 19))),
      m_cancelButton(MakeButton(this, kIdCancel, QRect(380, 256, 57, 19))),
      m_helpButton(MakeButton(this, kHelpButton, QRect(7, 256, 20, 19))),
      m_stack(new QStackedWidget(this)),
      m_rule(new QLabel(this))
{
    setWindowTitle(QStringLiteral("PLENK Manager Preferences"));
    setFixedSize(DialogUnits::ToPixels(502, 278));
    for (int index = 0; index < kPreferencePageCount; ++index) {
        const PageRow& row = kPageRows[index];
        m_navButtons[index] = MakeButton(this, row.buttonId, QRect(10, row.frameY, 77, 19));
        connect(m_navButtons[index], &QAbstractButton::clicked, this, [this, index] { OnPageButton(index); });
    }
    SetControlId(m_stack, kPageFrame);
    m_stack->setGeometry(DialogUnits::ToPixels(93, 19, 403, 217));
    SetControlId(m_rule, kRuleStatic);
    m_rule->setGeometry(DialogUnits::ToPixels(5, 247, 492, 4));
    connect(m_okButton, &QAbstractButton::clicked, this, &CPreferenceDlg::OnOK);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_helpButton, &QAbstractButton::clicked, this, [] { OpenUploadHelpPage(); });
}

// Nothing is deleted by hand: the buttons, stack and rule are children of the dialog and the pages
// are children of the stack, so Qt deletes them with it.
CPreferenceDlg::~CPreferenceDlg() = default;

bool CPreferenceDlg::Ask(const std::string& text, int buttons, int icon) { return AskMessageBox(text, buttons, icon); }

void CPreferenceDlg::OnInitDialog()
{
    for (int index = 0; index < kPreferencePageCount; ++index)
        LoadFaces(m_navButtons[index], kPageRows[index].normal, kPageRows[index].selected, 0);
    // The ids go normal, selected, disabled, so SAVE reads 213, 215, 214 rather than in rising
    // order.
    LoadFaces(m_okButton, 213, 215, 214);
    LoadFaces(m_cancelButton, 192, 194, 193);
    LoadFaces(m_helpButton, 183, 185, 184);
    ApplySkin(true);
    // Loading must come before CreatePages, which fills the pages from the settings. A failed load
    // is reported and the dialog still opens.
    if (!LoadConfig()) AskMessageBox("Failed to read the configurations.", kButtonsOk, kIconError);
    CreatePages();
    ShowPage(kPageDownload);
    m_navButtons[kPageDownload]->setDown(true);
    m_rule->setPixmap(PreferenceBitmap(prefart::kRule).scaled(m_rule->size()));
    OnCtlColor(this);
}

void CPreferenceDlg::CreatePages()
{
    for (int index : kCreationOrder) {
        // Until the XML page has been made its entry is null and the cast passes null on. Only the
        // Files page takes the pointer, so kCreationOrder must keep XML ahead of Files.
        m_pages[index] = CreatePage(index, m_stack, static_cast<CPrefXmlPage*>(m_pages[kPageXml]));
        if (index == kPageConnection) m_connectPage = static_cast<CPrefConnectPage*>(m_pages[index]);
    }
    // The stack holds the pages in index order.
    for (PreferencePage* page : m_pages) {
        // Set on every page before the first FillFromSettings, because Settings() and Secrets() go
        // through this pointer. kCreationOrder must name each index once, or a null entry would be
        // dereferenced here.
        page->m_pPrefDlg = this;
        m_stack->addWidget(page);
    }
    for (int index : kCreationOrder) m_pages[index]->FillFromSettings();
}

void CPreferenceDlg::ShowPage(int index)
{
    if (m_nCurrentPage == index) return;
    setWindowTitle(QStringLiteral("PLENK Manager Preferences - ") + m_pages[index]->Caption());
    m_pCurrentPage = m_pages[index];
    m_stack->setCurrentWidget(m_pCurrentPage);
    m_nCurrentPage = index;
}

void CPreferenceDlg::OnPageButton(int index)
{
    ShowPage(index);
    // Runs even when ShowPage returned early, so a second click on the current page's button
    // leaves it pressed.
    UpdateNavButtons(index);
}

void CPreferenceDlg::UpdateNavButtons(int index)
{
    for (int other = 0; other < kPreferencePageCount; ++other) {
        LoadFaces(m_navButtons[other], kPageRows[other].normal, kPageRows[other].selected, 0);
        m_navButtons[other]->setDown(other == index);
    }
}

void CPreferenceDlg::OnOK()
{
    std::array<PreferencePageContract*, kPreferencePageCount> pages{};
    // An array of PreferencePage pointers does not convert to an array of base class pointers, so
    // they are copied one by one.
    for (int index = 0; index < kPreferencePageCount; ++index) pages[index] = m_pages[index];
    if (RunOk(pages, static_cast<ProxyPasswordState>(m_connectPage->m_nProxyPwdState))) accept();
}

void CPreferenceDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter pressed on a page arrives here because PreferencePage ignores the key. The return
    // keeps the base class from handling it again.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    CDialogSK::keyPressEvent(event);  // Escape ends with IDCANCEL
}

}  // namespace plenk
