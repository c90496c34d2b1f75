#include "shell/app/CPlenkAgentDlg.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/transfer/TransferSession.h"
#include "core/util/WriterLeftovers.h"
#include "download/processing/WriterTargetFolders.h"
#include "download/ui/CDlgDownloadProgress.h"
#include "platform/process/ProgramFolder.h"
#include "platform/secrets/SecretStore.h"
#include "shell/app/AppArtwork.h"
#include "shell/app/CMainMenuDlg.h"
#include "shell/app/CSubMenuBurnDlg.h"
#include "shell/app/CSubMenuDlg.h"
#include "shell/app/CSubMenuDownloadDlg.h"
#include "shell/app/CSubMenuUploadDlg.h"
#include "shell/app/CSubMenuWatermarkDlg.h"
#include "shell/app/MainWindowBar.h"
#include "shell/app/StartUpTray.h"
#include "shell/app/logic/StartUpSettings.h"
#include "shell/app/logic/UpdaterWatch.h"
#include "shell/app/pages/CLandingPageChildDlg.h"
#include "shell/app/pages/TranscoderPage.h"
#include "shell/widgets/CDlgDownloadChild.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTaskbarNotifier.h"
#include "shell/widgets/CWaitDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/MainWindowPage.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/RunOnWorker.h"
#include "shell/widgets/SkinImages.h"
#include "shell/widgets/browser/ApplicationWebProxy.h"
#include "tools/burn/ui/CDlgBurn.h"
#include "tools/cd/ui/CdWindowsRipSource.h"
#include "tools/scanner/ui/CDlgWatermarkScanner.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <utility>

namespace plenk {

namespace {

constexpr int kPageShiftPixels = 125;

}  // namespace

CPlenkAgentDlg::CPlenkAgentDlg(SessionClock& clock, LoginPage& login, ConfigurationReader& configuration)
    : CDialogSK(kTemplateId),
      m_clock(clock),
      m_login(login),
      m_configuration(configuration),
      m_notices(std::make_unique<WindowNotices>(*this, [this] { return m_settings.get(); }))
{
    setWindowIcon(SkinIcon(skin::kMainIcon));
    resize(DialogUnits::ToPixels(526, 286));
    m_pageArea = QRect(151, 26, 628, 408);
    m_loginWatchTimer.setInterval(500);
    m_inactivityTimer.setInterval(60000);
    m_pollingTimer.setInterval(5000);
    m_exitTimer.setInterval(1500);
    m_exitTimer.setSingleShot(true);
    connect(&m_loginWatchTimer, &QTimer::timeout, this, &CPlenkAgentDlg::OnLoginWatchTimer);
    connect(&m_inactivityTimer, &QTimer::timeout, this, &CPlenkAgentDlg::OnInactivityTimer);
    connect(&m_pollingTimer, &QTimer::timeout, this, &CPlenkAgentDlg::OnPollingTimer);
    connect(&m_exitTimer, &QTimer::timeout, this, &CPlenkAgentDlg::OnExitTimer);
}

// The pages go while the settings and the page table they use are still here:
// a page's end may run events (the burn page waits for its drive check), and
// with them the download window's timer, which reads the settings.
CPlenkAgentDlg::~CPlenkAgentDlg()
{
    m_notices->StopListening();
    for (PageSlot& slot : m_pages) delete slot.window;
}

bool CPlenkAgentDlg::Create()
{
    OnInitDialog();
    return m_settings != nullptr;
}

CSubMenuDownloadDlg* CPlenkAgentDlg::DownloadMenu() const { return PageAs<CSubMenuDownloadDlg>(kPageDownloadMenu); }
CDlgUpload* CPlenkAgentDlg::ReleaseWindow() const { return PageAs<CDlgUpload>(kPageCreateRelease); }
CDlgUploadAdvertising* CPlenkAgentDlg::OrderWindow() const { return PageAs<CDlgUploadAdvertising>(kPageCreateOrder); }
CDlgBurn* CPlenkAgentDlg::BurnWindow() const { return PageAs<CDlgBurn>(kPageBurnAudioCd); }
CDlgBurn* CPlenkAgentDlg::SecondBurnWindow() const { return PageAs<CDlgBurn>(kPageBurnWatermarkCd); }
CDlgWatermarkScanner* CPlenkAgentDlg::Scanner() const { return PageAs<CDlgWatermarkScanner>(kPageWatermarkScanner); }
CLandingPageChildDlg* CPlenkAgentDlg::LandingPage() const { return PageAs<CLandingPageChildDlg>(kPageWelcome); }

void CPlenkAgentDlg::OnInitDialog()
{
    if (m_initialised) return;
    m_initialised = true;
    setWindowTitle(QStringLiteral("PLENK Manager"));
    CreateBarButtons();
    m_notifier = new CTaskbarNotifier(this);
    m_notifier->SetTextRect(10, 10, 10, 5);

    // The tray icon; without one the program has no way in and stays without a session.
    m_tray = new CSystemTray(this);
    if (!m_tray->Create("PLENK Manager", SkinIcon(skin::kMainIcon), "PLENK Manager")) {
        ShowPlenkMessageBox("Failed to create the icon in the system tray", kButtonsOk, kIconError, this);
        return;
    }
    m_startUp = std::make_unique<StartUpTray>(
        *this, *m_tray, [this](int commandId) { m_commands->OnTrayCommand(commandId); },
        [this] { return m_session->IsEnding(); });
    connect(m_tray, &CSystemTray::Command, this, &CPlenkAgentDlg::OnTrayCommand);
    connect(m_tray, &CSystemTray::Activity, this, [this] { m_clock.ResetIdle(); });
    m_tray->ShowLoggedOff();
    m_notices->ListenToLogProblems();
    // The settings load may wait for the keyring, and the tray takes clicks
    // meanwhile. The start-up waits once: after a give-up its later reads (the
    // automatic log-in's password among them) fail at once.
    const platform::KeyringGiveUpScope oneWait;
    {
        const std::shared_ptr<void> saying = m_startUp->SayKeyringPrompts();
        m_settings = LoadStartUpSettings();
    }
    m_tray->ShowLoggedOff();
    if (!m_settings) {
        EndProgram();
        return;
    }
    ApplyWebProxy(GetConnectionSettings());
    SessionView& view = *this;
    m_session = std::make_unique<SessionController>(view, *m_settings, m_clock, m_login, m_configuration);
    m_commands = std::make_unique<AgentCommands>(*this, view, *m_session, *m_settings);
    CleanUpTempFolders();
    RemoveWriterLeftovers(*m_settings, WriterTargetFolders(*m_settings));

    m_statusPicture = new QLabel(this);
    SetControlId(m_statusPicture, 1176);
    m_statusPicture->setPixmap(AppBitmap(225));
    m_statusPicture->setGeometry(4, 436, 90, 28);

    m_mainMenu = new CMainMenuDlg(this);
    connect(m_mainMenu, &CMainMenuDlg::ButtonClicked, this, &CPlenkAgentDlg::OnMainMenuButton);
    m_mainMenu->DisableAllButtons();
    m_bar->SetEnabled(false);
    m_currentPage = nullptr;

    // The menu starts slid in; this first slide moves it out without telling a page.
    OnShowHideMenu();
    m_session->NewAgentToken();
    CreateChildDialogs();
    ApplyPlainSkin();
    OnCtlColor(this);
    m_session->OnStartUp();
    m_startUp->StartUpEnded();
}

void CPlenkAgentDlg::OnTrayCommand(int commandId)
{
    if (!m_startUp->Keep(commandId, m_commands != nullptr)) m_commands->OnTrayCommand(commandId);
}

bool CPlenkAgentDlg::CanTakeVerbs() const
{
    return m_commands && !m_startUp->Waiting() && !m_ended && !m_session->IsEnding();
}

void CPlenkAgentDlg::CreateBarButtons()
{
    m_bar = std::make_unique<MainWindowBar>(*this);
    connect(BarButton(kShowHideMenu), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnShowHideMenu);
    connect(BarButton(kHelp), &QAbstractButton::clicked, this, [this] { m_commands->OnHelp(); });
    connect(BarButton(kHome), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnHome);
    connect(BarButton(kWebSite), &QAbstractButton::clicked, this, [this] { m_commands->OnWebSiteButton(); });
    connect(BarButton(kPageAction), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnPageAction);
    connect(BarButton(kErrorReport), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnErrorReport);
}

void CPlenkAgentDlg::CleanUpTempFolders()
{
    // Nothing is shown yet and no session input runs: a wait for an updater
    // of this home holds the start-up only. The log-off's clean-up is the session's.
    CleanUpHomeAtStartUp(m_settings->home_folder, m_homeLock);
}

// --- Pages ---------------------------------------------------------------

template <typename T>
T* CPlenkAgentDlg::AddPage(AgentPage code, T* page)
{
    m_pages.push_back({code, page, page});
    if constexpr (std::is_base_of_v<CSubMenuDlg, T>)
        connect(page, &CSubMenuDlg::PageRequested, this, &CPlenkAgentDlg::ShowPage);
    return page;
}

void CPlenkAgentDlg::CreateChildDialogs()
{
    if (!m_pages.empty()) return;
    // In the order their running jobs come to the front: the download window last, on top.
    m_cdSource = std::make_unique<CdWindowsRipSource>([this] { return m_settings ? *m_settings : AgentSettings{}; },
                                                      this, platform::ProgramFolder());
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

void CPlenkAgentDlg::DestroyChildDialogs()
{
    m_login.Destroy();
    for (int code : {kPageCreateRelease, kPageCreateOrder})
        if (auto* upload = PageAs<CDlgUploadPage>(code)) upload->StopWorkers();
    for (PageSlot& slot : m_pages) delete slot.window.data();
    m_pages.clear();
    m_currentPage = nullptr;
}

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

void CPlenkAgentDlg::ShowPage(int code)
{
    if (code == m_pageCode && m_pageCode != kPageLogin) return;
    if (m_currentPage && m_pageCode != kPageLogin && m_pageCode != -1) m_currentPage->hide();
    if (code == kPageLogin) {
        setWindowTitle(QStringLiteral("PLENK Manager - Login"));
    } else if (code != kPageUploadFile) {
        if (CDlgBurn* burn = code == kPageBurnAudioCd ? BurnWindow() : nullptr) burn->ResetPage();
        if (QWidget* window = PageWindow(code)) {
            SetTitleForPage(code);
            m_currentPage = window;
        }
    }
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
    if (code == kPageWelcome && m_settings && m_settings->session_flag_1 && DownloadMenu()) RunScheduledDownloadCheck();
}

void CPlenkAgentDlg::OnMainMenuButton(int index)
{
    static const int kPages[4] = {kPageDownloadMenu, kPageCreateRelease, kPageWatermarkMenu, kPageBurnMenu};
    if (index < 0 || index > 3) return;
    int code = kPages[index];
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
        m_pageArea = QRect(m_pageArea.left() + kPageShiftPixels, m_pageArea.top(),
                           m_pageArea.width() - kPageShiftPixels, m_pageArea.height());
    } else {
        LoadAppBitmaps(toggle, 280, 278, 0, 279);
        m_pageArea = QRect(26, m_pageArea.top(), 753, m_pageArea.height());
    }
    toggle->setGeometry(4, 26, 18, 60);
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
    if (!m_session || !m_session->IsEnding()) ShowPage(kPageWelcome);
}

void CPlenkAgentDlg::OnPageAction()
{
    if (m_session && m_session->IsEnding()) return;
    if (MainWindowPage* page = Page(m_pageCode)) page->OnPageAction();
}

// --- The session's view ---------------------------------------------------

bool CPlenkAgentDlg::AskUser(const std::string& text, int buttonSet, int iconKind)
{
    CPlenkMessageBoxDlg box(this);
    SetUpMessageBox(box, text, buttonSet, iconKind, m_settings.get());
    const QPointer<CPlenkMessageBoxDlg> outer = std::exchange(m_question, &box);
    const bool yes = ExecDialog(box) == kIdOk;
    m_question = outer;
    return yes;
}

void CPlenkAgentDlg::BringQuestionForward()
{
    if (!m_question) return;
    m_question->show();
    m_question->raise();
    m_question->activateWindow();
}

void CPlenkAgentDlg::CloseDialogsThen(std::function<void()> then) { CloseNestedLoopsThen(*this, std::move(then)); }

void CPlenkAgentDlg::SetTimer(SessionTimer timer, bool running)
{
    QTimer& which = timer == SessionTimer::LoginWatch   ? m_loginWatchTimer
                    : timer == SessionTimer::Inactivity ? m_inactivityTimer
                    : timer == SessionTimer::Polling    ? m_pollingTimer
                                                        : m_exitTimer;
    if (running)
        which.start();
    else
        which.stop();
}

void CPlenkAgentDlg::RunInBackground(std::function<void()> work, std::function<void()> done)
{
    plenk::RunInBackground(*this, std::move(work), std::move(done));
}

void CPlenkAgentDlg::RunLater(std::chrono::milliseconds delay, std::function<void()> then)
{
    QTimer::singleShot(delay, this, std::move(then));
}

void CPlenkAgentDlg::ShowPleaseWait(const std::string& text)
{
    if (!m_pleaseWait) m_pleaseWait = std::make_unique<CDlgDownloadChild>();
    if (!m_pleaseWait->Create()) return;
    m_pleaseWait->SetMessageText(text);
    m_pleaseWait->show();
    m_pleaseWait->repaint();
}

void CPlenkAgentDlg::HidePleaseWait() { m_pleaseWait.reset(); }

void CPlenkAgentDlg::NavigateLandingPage()
{
    if (CLandingPageChildDlg* landing = LandingPage()) {
        landing->SetUrl(LandingAddress(GetConnectionSettings(), m_settings->agent_token));
        landing->Navigate();
    }
}

void CPlenkAgentDlg::ApplyConfiguration(const AgentConfiguration& configuration)
{
    m_mainMenu->ApplyPermissions(*m_settings, [this](int page) { return PageAs<CSubMenuDlg>(page); });
    DistributeSettings();
    if (CDlgUpload* release = ReleaseWindow()) release->InitForSession();
    if (CDlgUploadAdvertising* order = OrderWindow()) order->InitForSession();
    if (auto* transcoder = PageAs<CDlgTranscoder>(kPageTranscoder)) transcoder->ResetPage();
    for (std::size_t i = 0; i < configuration.contactLists.size(); ++i) {
        const ContactList& list = configuration.contactLists[i];
        if (CDlgUpload* release = ReleaseWindow()) release->AddOrganization(int(i), list.name, list.number);
        if (CDlgUploadAdvertising* order = OrderWindow()) order->AddOrganization(int(i), list.name, list.number);
    }
}

void CPlenkAgentDlg::ShowSessionPages(bool showWindow)
{
    m_tray->SetMenuDefaultItem(CSystemTray::kCmdCheckForDownloads);
    m_tray->InsertWebSiteItem();
    ShowPage(kPageWelcome);
    if (showWindow) ShowManager();
    if (!m_menuShown) OnShowHideMenu();
    m_bar->SetEnabled(true);
}

void CPlenkAgentDlg::ShowLoggedIn(const std::string& name)
{
    m_tray->ShowLoggedIn(name);
    setWindowIcon(SkinIcon(skin::kMainIcon));
    if (m_settings->show_ballon_alerts) m_notifier->Show("Logged In:\n" + name);
}

void CPlenkAgentDlg::ShowLoggingIn(bool underWay)
{
    if (underWay)
        m_tray->ShowLoggingIn();
    else
        m_tray->ShowLoggedOff();
}

void CPlenkAgentDlg::ShowLoggedOff()
{
    m_tray->ShowLoggedOff();
    if (m_settings->show_ballon_alerts) m_notifier->Show("Logged Off");
}

void CPlenkAgentDlg::OfferIncompleteUploads()
{
    if (CDlgUpload* release = ReleaseWindow())
        release->OfferIncompleteAsperaUploads(
            [this](const std::string& question) { return AskUser(question, kButtonsYesNo, kIconQuestion); });
}

RunningJobs CPlenkAgentDlg::JobsRunning() const
{
    RunningJobs jobs;
    jobs.orderUploadRunning = IsPageJobRunning(kPageCreateOrder);
    jobs.releaseUploadRunning = IsPageJobRunning(kPageCreateRelease);
    jobs.audioCdRunning = IsPageJobRunning(kPageBurnAudioCd);
    jobs.downloadRunning = IsPageJobRunning(kPageDownloadMenu);
    return jobs;
}

void CPlenkAgentDlg::RefreshDownloadErrors()
{
    if (DownloadMenu()) BarButton(kErrorReport)->setVisible(DownloadMenu()->DownloadErrorCount() > 0);
}

void CPlenkAgentDlg::RunScheduledDownloadCheck()
{
    CSubMenuDownloadDlg* downloads = DownloadMenu();
    if (!downloads) return;
    const AgentSettings& s = *m_settings;
    if (s.auto_download || s.audo_download_qa_video_pass || s.audo_download_video_houseid)
        downloads->RunScheduledAutoDownload();
    else
        downloads->RunScheduledCheck();
}

void CPlenkAgentDlg::CheckForDownloads()
{
    if (CSubMenuDownloadDlg* downloads = DownloadMenu()) downloads->OnCheckForDownloads();
}

void CPlenkAgentDlg::ShowManager()
{
    if (m_currentPage && m_pageCode != kPageLogin) {
        m_currentPage->raise();
        m_currentPage->setFocus();
    }
    show();
    BringRunningJobsToFront();
}

void CPlenkAgentDlg::SetPagesEnabled(bool enabled)
{
    for (const PageSlot& slot : m_pages)
        if (slot.window) slot.window->setEnabled(enabled);
    m_mainMenu->setEnabled(enabled);
}

bool CPlenkAgentDlg::ShowLogOffPopup()
{
    m_logOffPopup = std::make_unique<CWaitDlg>();
    if (!m_logOffPopup->Create()) return false;
    m_logOffPopup->SetWaitMessage(2);
    m_logOffPopup->show();
    m_logOffPopup->raise();
    return true;
}

void CPlenkAgentDlg::CloseLogOffPopup() { m_logOffPopup.reset(); }

void CPlenkAgentDlg::ShowLogInLayout()
{
    // The menu of the ended session was disabled as a whole; its buttons now are, one by one.
    m_mainMenu->setEnabled(true);
    m_mainMenu->DisableAllButtons();
    m_bar->SetEnabled(false);
    BarButton(kErrorReport)->hide();
    if (m_menuShown) OnShowHideMenu();
    m_pageCode = kPageLogin;
    UpdatePageButtons();
}

void CPlenkAgentDlg::EndProgram()
{
    // The log-off pop-up stays while the pages end their workers.
    hide();
    m_notices->CloseForGood();
    m_startUp->DropAll();
    DestroyChildDialogs();
    m_tray->RemoveIcon();
    m_logOffPopup.reset();
    m_loginWatchTimer.stop();
    m_inactivityTimer.stop();
    m_pollingTimer.stop();
    m_ended = true;
    emit Ended();
}

void CPlenkAgentDlg::OnErrorReport()
{
    CSubMenuDownloadDlg* downloads = DownloadMenu();
    if (downloads && downloads->HasDownloadWindow()) downloads->DownloadWindow()->ShowDownloadErrorReport();
}

void CPlenkAgentDlg::closeEvent(QCloseEvent* event)
{
    // Closing from the caption only hides the window.
    event->ignore();
    hide();
    BringRunningJobsToFront();
}

void CPlenkAgentDlg::keyPressEvent(QKeyEvent* event)
{
    // No default button: Enter and Escape do nothing here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
    CDialogSK::keyPressEvent(event);
}

}  // namespace plenk
