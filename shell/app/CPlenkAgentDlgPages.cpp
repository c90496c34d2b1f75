// The main window's pages: the page table, the page shown beside the
// sliding main menu, and the bar's page buttons.
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "download/ui/CDlgDownloadProgress.h"
#include "platform/process/ProgramFolder.h"
#include "shell/app/AppArtwork.h"
#include "shell/app/CMainMenuDlg.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/CSubMenuBurnDlg.h"
#include "shell/app/CSubMenuDlg.h"
#include "shell/app/CSubMenuDownloadDlg.h"
#include "shell/app/CSubMenuUploadDlg.h"
#include "shell/app/CSubMenuWatermarkDlg.h"
#include "shell/app/pages/CLandingPageChildDlg.h"
#include "shell/app/pages/TranscoderPage.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/MainWindowPage.h"
#include "tools/burn/ui/CDlgBurn.h"
#include "tools/cd/ui/CdWindowsRipSource.h"
#include "tools/scanner/ui/CDlgWatermarkScanner.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"


namespace plenk {

namespace {

// The width the shown menu takes from the pages: 151 - 26 on the left edge and 753 - 628 in width.
constexpr int kPageShiftPixels = 125;

}  // namespace

// Stores the page twice, as a widget and as a MainWindowPage. Only the QPointer notices the
// widget's deletion, so the second pointer may be used only while the first is not null. Returning
// the page lets callers chain its set-up.
template <typename T>
T* CPlenkAgentDlg::AddPage(AgentPage code, T* page)
{
    m_pages.push_back({code, page, page});
    // Only sub menu pages have this signal, so the check is made at compile time; their requests
    // go straight to ShowPage.
    if constexpr (std::is_base_of_v<CSubMenuDlg, T>)
        connect(page, &CSubMenuDlg::PageRequested, this, &CPlenkAgentDlg::ShowPage);
    return page;
}

void CPlenkAgentDlg::CreateChildDialogs()
{
    // A filled table means the pages exist. DestroyChildDialogs clears it, after which a new set
    // can be made.
    if (!m_pages.empty()) return;
    // In the order their running jobs come to the front: the download window last, on top.
    m_cdSource = std::make_unique<CdWindowsRipSource>([this] { return m_settings ? *m_settings : AgentSettings{}; },
                                                      this, platform::ProgramFolder());
    // The pages get a bare pointer while the window owns the source. Replacing m_cdSource above is
    // possible because the table is empty here, so no earlier page still uses the old one.
    AddPage(kPageCreateRelease, new CDlgUpload(this))->SetCdRipSource(m_cdSource.get());
    AddPage(kPageCreateOrder, new CDlgUploadAdvertising(this))->SetCdRipSource(m_cdSource.get());
    ReleaseWindow()->SetTray(m_tray);
    OrderWindow()->SetTray(m_tray);
    AddPage(kPageBurnAudioCd, new CDlgBurn(this))->SetTray(m_tray);
    AddPage(kPageBurnWatermarkCd, new CDlgBurn(this))->SetTray(m_tray);
    auto* scanner = AddPage(kPageWatermarkScanner, new CDlgWatermarkScanner(this));
    scanner->ClearResults();
    scanner->SetCdRipSource(m_cdSource.get());
    AddPage(kPageTranscoder, new TranscoderPage(this))->SetTray(m_tray);
    auto* downloads = AddPage(kPageDownloadMenu, new CSubMenuDownloadDlg(this));
    downloads->PrepareForSession(m_tray);
    connect(downloads, &CSubMenuDownloadDlg::SessionSuperseded, this, &CPlenkAgentDlg::OnSessionSuperseded);
    connect(downloads, &CSubMenuDownloadDlg::SessionExpired, this, &CPlenkAgentDlg::OnSessionExpired);
    AddPage(kPageUploadMenu, new CSubMenuUploadDlg(this));
    AddPage(kPageWatermarkMenu, new CSubMenuWatermarkDlg(this));
    AddPage(kPageBurnMenu, new CSubMenuBurnDlg(this));
    AddPage(kPageWelcome, new CLandingPageChildDlg(this));
}

// The login page is not in the table and is destroyed separately. Both upload pages stop their
// workers before the first page is deleted. The slots stay until the loop is done, so a look-up
// made meanwhile still finds a table to walk.
void CPlenkAgentDlg::DestroyChildDialogs()
{
    m_login.Destroy();
    for (int code : {kPageCreateRelease, kPageCreateOrder})
        if (auto* upload = PageAs<CDlgUploadPage>(code)) upload->StopWorkers();
    for (PageSlot& slot : m_pages) delete slot.window.data();
    m_pages.clear();
    m_currentPage = nullptr;
}

// Hands every live page the same settings object, which the window owns. Needs m_settings and
// m_session to exist once there are pages.
void CPlenkAgentDlg::DistributeSettings()
{
    AgentSettings* settings = m_settings.get();
    for (const PageSlot& slot : m_pages)
        if (slot.window) slot.page->SetSettings(settings);
    for (int code : {kPageCreateRelease, kPageCreateOrder})
        if (auto* upload = PageAs<CDlgUploadPage>(code)) upload->SetHelpUrl(m_session->Configuration().helpUrl);
    if (CSubMenuDownloadDlg* downloads = DownloadMenu())
        downloads->SetReceiveBufferSize(ReceiveBufferSize(settings->download_buffer_size));
}

// Null means either an unknown code or a page whose widget has gone, so callers never get a page
// pointer that outlived its widget.
MainWindowPage* CPlenkAgentDlg::Page(int code) const
{
    for (const PageSlot& slot : m_pages)
        if (slot.code == code) return slot.window ? slot.page : nullptr;
    return nullptr;
}

QWidget* CPlenkAgentDlg::PageWindow(int code) const
{
    for (const PageSlot& slot : m_pages)
        if (slot.code == code) return slot.window;
    return nullptr;
}

bool CPlenkAgentDlg::IsPageJobRunning(int code) const
{
    MainWindowPage* page = Page(code);
    return page && page->IsJobRunning();
}

void CPlenkAgentDlg::BringRunningJobsToFront()
{
    for (const PageSlot& slot : m_pages)
        if (slot.window) slot.page->BringJobToFront();
}

void CPlenkAgentDlg::SetTitleForPage(int code)
{
    const PageFrame* frame = FindPageFrame(code);
    if (frame && frame->title) setWindowTitle(QStringLiteral("PLENK Manager - ") + QString::fromLatin1(frame->title));
}

// Asking for the page already shown does nothing, so it is neither reset nor does it start another
// download check. The login code is exempt and can be applied repeatedly.
void CPlenkAgentDlg::ShowPage(int code)
{
    if (code == m_pageCode && m_pageCode != kPageLogin) return;
    if (m_currentPage && m_pageCode != kPageLogin && m_pageCode != -1) m_currentPage->hide();
    if (code == kPageLogin) {
        setWindowTitle(QStringLiteral("PLENK Manager - Login"));
    } else if (code != kPageUploadFile) {
        // Only the first burn page is reset on entry. For a code without a window in the table,
        // and for kPageUploadFile, m_currentPage stays as it was and is shown again below under
        // the new code.
        if (CDlgBurn* burn = code == kPageBurnAudioCd ? BurnWindow() : nullptr) burn->ResetPage();
        if (QWidget* window = PageWindow(code)) {
            SetTitleForPage(code);
            m_currentPage = window;
        }
    }
    // Must be set before NotifyPageOfMenuSlide, which finds the page to tell through m_pageCode.
    m_pageCode = code;
    UpdatePageButtons();
    if (m_currentPage) {
        m_currentPage->setGeometry(m_pageArea);
        NotifyPageOfMenuSlide(m_menuShown);
        m_currentPage->show();
        m_currentPage->raise();
        m_currentPage->setFocus();
    }
    UpdatePageButtons();
    // Each switch to the welcome page starts a download check when session_flag_1 is set and the
    // download page exists.
    if (code == kPageWelcome && m_settings && m_settings->session_flag_1 && DownloadMenu()) RunScheduledDownloadCheck();
}

void CPlenkAgentDlg::OnMainMenuButton(int index)
{
    static const int kPages[4] = {kPageDownloadMenu, kPageCreateRelease, kPageWatermarkMenu, kPageBurnMenu};
    if (index < 0 || index > 3) return;
    int code = kPages[index];
    // Button 1 normally opens kPageCreateRelease; with is_advertising set it opens
    // kPageCreateOrder instead.
    if (index == 1 && m_settings && m_settings->is_advertising) code = kPageCreateOrder;
    ShowPage(code);
}

void CPlenkAgentDlg::UpdatePageButtons() { m_bar->ShowPageAction(m_pageCode); }

void CPlenkAgentDlg::OnShowHideMenu()
{
    m_menuShown = !m_menuShown;
    m_mainMenu->Slide(m_menuShown);
    CPlenkCBitmapButton* toggle = BarButton(kShowHideMenu);
    if (m_menuShown) {
        LoadAppBitmaps(toggle, 283, 281, 0, 282);
        // Relative to the hidden layout: left 26 + 125 = 151, width 753 - 125 = 628. This does not
        // drift, because the calls alternate and the other branch sets left and width to fixed
        // values.
        m_pageArea = QRect(m_pageArea.left() + kPageShiftPixels, m_pageArea.top(),
                           m_pageArea.width() - kPageShiftPixels, m_pageArea.height());
    } else {
        LoadAppBitmaps(toggle, 280, 278, 0, 279);
        m_pageArea = QRect(26, m_pageArea.top(), 753, m_pageArea.height());
    }
    toggle->setGeometry(4, 26, 18, 60);
    // The start-up's slide ends here, as no page exists yet; it only lifts the suppression, so
    // later slides are reported to the page.
    if (!m_currentPage) {
        m_slideNoticeSuppressed = false;
        return;
    }
    m_currentPage->setGeometry(m_pageArea);
    if (!m_slideNoticeSuppressed) NotifyPageOfMenuSlide(m_menuShown);
    m_slideNoticeSuppressed = false;
}

void CPlenkAgentDlg::NotifyPageOfMenuSlide(bool menuShown)
{
    if (MainWindowPage* page = Page(m_pageCode)) page->OnMenuSlide(menuShown);
}

// The bar's page buttons start nothing while an ending is agreed (the pages
// and the menu are disabled then).
void CPlenkAgentDlg::OnHome()
{
    // Without a session there is no ending to respect, so the page change goes ahead.
    if (!m_session || !m_session->IsEnding()) ShowPage(kPageWelcome);
}

void CPlenkAgentDlg::OnPageAction()
{
    if (m_session && m_session->IsEnding()) return;
    if (MainWindowPage* page = Page(m_pageCode)) page->OnPageAction();
}

}  // namespace plenk
