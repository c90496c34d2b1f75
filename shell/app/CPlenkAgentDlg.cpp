#include "shell/app/CPlenkAgentDlg.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "core/transfer/TransferSession.h"
#include "core/util/AgentVersion.h"
#include "core/util/Utility.h"
#include "core/util/WriterLeftovers.h"
#include "download/processing/WriterTargetFolders.h"
#include "core/webservices/WebServiceFrame.h"
#include "core/webservices/WebServices.h"
#include "download/ui/CDlgDownloadProgress.h"
#include "platform/firewall/FirewallSetup.h"
#include "platform/process/ProgramFolder.h"
#include "preferences/pages/CPreferenceDlg.h"
#include "shell/app/AppArtwork.h"
#include "shell/app/CAboutDlg.h"
#include "shell/app/CMainMenuDlg.h"
#include "shell/app/CSubMenuBurnDlg.h"
#include "shell/app/CSubMenuDlg.h"
#include "shell/app/CSubMenuDownloadDlg.h"
#include "shell/app/CSubMenuUploadDlg.h"
#include "shell/app/CSubMenuWatermarkDlg.h"
#include "shell/app/CdWindowsRipSource.h"
#include "shell/app/DesktopOpen.h"
#include "shell/app/SessionLogin.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/AutoDelete.h"
#include "shell/app/logic/SessionRules.h"
#include "shell/app/logic/UpdateSchedule.h"
#include "shell/app/logic/UpdaterLaunch.h"
#include "shell/app/logic/UpdaterWatch.h"
#include "shell/app/pages/CDlgWatermarkScanner.h"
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
#include "shell/widgets/RunOnWorker.h"
#include "shell/widgets/SkinImages.h"
#include "shell/widgets/browser/ApplicationWebProxy.h"
#include "tools/burn/ui/CDlgBurn.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>
#include <chrono>
#include <memory>
#include <ctime>
#include <thread>

namespace plenk {

namespace {

constexpr char kUnit[] = "CPlenkAgentDlg";
constexpr int kMenuSlidePixels = 122;
constexpr int kPageShiftPixels = 125;

// The support desk's numbers, shown where a message asks the user to call.
constexpr char kSupportNorthAmerica[] = "+1 800 555 0170";
constexpr char kSupportEurope[] = "+44 20 7946 0170";
constexpr char kSupportMail[] = "support@plenk.test";

struct PageTitle {
    int code;
    const char* title;
};
constexpr PageTitle kPageTitles[] = {
    {kPageWatermarkScanner, "Watermark Scanner"},
    {kPageTranscoder, "Trascoder"},
    {kPageBurnAudioCd, "Burn Audio CD"},
    {kPageBurnWatermarkCd, "Burn Watermark Audio CD"},
    {kPageDownloadMenu, "Download Menu"},
    {kPageUploadMenu, "Upload Menu"},
    {kPageWatermarkMenu, "Watermark Menu"},
    {kPageBurnMenu, "Burn Menu"},
    {kPageWelcome, "Welcome"},
    {kPageCreateRelease, "Create Release"},
    {kPageCreateOrder, "Create Order"},
};

}  // namespace

CPlenkAgentDlg::CPlenkAgentDlg(SessionClock& clock, LoginPage& login, ConfigurationReader& configuration)
    : CDialogSK(kTemplateId), m_clock(clock), m_login(login), m_configuration(configuration)
{
    setWindowIcon(SkinIcon(skin::kMainIcon));
    resize(DialogUnits::ToPixels(526, 286));
    m_menuArea = QRect(26, 26, 125, 408);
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
CPlenkAgentDlg::~CPlenkAgentDlg() { for (PageSlot& slot : m_pages) delete slot.window; }

bool CPlenkAgentDlg::Create()
{
    OnInitDialog();
    return m_settings != nullptr;
}

CPlenkCBitmapButton* CPlenkAgentDlg::MakeBarButton(int id, int normal, int pressed, int disabled, const QRect& place)
{
    auto* button = new CPlenkCBitmapButton(this);
    SetControlId(button, id);
    if (normal) LoadAppBitmaps(button, normal, pressed, 0, disabled);
    button->setGeometry(place);
    return button;
}

CSubMenuDownloadDlg* CPlenkAgentDlg::DownloadMenu() const { return PageAs<CSubMenuDownloadDlg>(kPageDownloadMenu); }
CDlgUpload* CPlenkAgentDlg::ReleaseWindow() const { return PageAs<CDlgUpload>(kPageCreateRelease); }
CDlgUploadAdvertising* CPlenkAgentDlg::OrderWindow() const { return PageAs<CDlgUploadAdvertising>(kPageCreateOrder); }
CDlgBurn* CPlenkAgentDlg::BurnWindow() const { return PageAs<CDlgBurn>(kPageBurnAudioCd); }
CDlgBurn* CPlenkAgentDlg::SecondBurnWindow() const { return PageAs<CDlgBurn>(kPageBurnWatermarkCd); }
CDlgWatermarkScanner* CPlenkAgentDlg::Scanner() const { return PageAs<CDlgWatermarkScanner>(kPageWatermarkScanner); }
CLandingPageChildDlg* CPlenkAgentDlg::LandingPage() const { return PageAs<CLandingPageChildDlg>(kPageWelcome); }

CPlenkCBitmapButton* CPlenkAgentDlg::BarButton(int id) const
{
    return static_cast<CPlenkCBitmapButton*>(FindControl(this, id));
}

void CPlenkAgentDlg::OnInitDialog()
{
    if (m_initialised) return;
    m_initialised = true;
    setWindowTitle(QStringLiteral("PLENK Manager"));

    // Bar buttons, left to right.
    MakeBarButton(kShowHideMenu, 0, 0, 0, QRect(4, 26, 18, 60));
    MakeBarButton(kUnused, 0, 0, 0, QRect())->hide();
    MakeBarButton(kPageSecond, 0, 0, 0, QRect(540, 436, 110, 30))->hide();
    MakeBarButton(kPageAction, 0, 0, 0, QRect(669, 436, 110, 30))->hide();
    MakeBarButton(kHelp, 183, 185, 184, QRect(529, 1, 80, 24));
    MakeBarButton(kHome, 362, 364, 363, QRect(444, 1, 80, 24));
    MakeBarButton(kWebSite, 427, 428, 429, QRect(614, 1, 80, 24));
    MakeBarButton(kErrorReport, 512, 513, 518, QRect(699, 1, 80, 24))->hide();
    connect(BarButton(kShowHideMenu), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnShowHideMenu);
    connect(BarButton(kHelp), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnHelp);
    connect(BarButton(kHome), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnHome);
    connect(BarButton(kWebSite), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnWebSiteButton);
    connect(BarButton(kPageAction), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnPageAction);
    connect(BarButton(kErrorReport), &QAbstractButton::clicked, this, &CPlenkAgentDlg::OnErrorReport);

    m_notifier = new CTaskbarNotifier(this);
    m_notifier->SetTextRect(10, 10, 10, 5);

    // The tray icon; without one the program has no way in and stays without a session.
    m_tray = new CSystemTray(this);
    if (!m_tray->Create("PLENK Manager", SkinIcon(skin::kMainIcon), "PLENK Manager")) {
        ShowPlenkMessageBox("Failed to create the icon in the system tray", kButtonsOk, kIconError, this);
        return;
    }
    connect(m_tray, &CSystemTray::Command, this, &CPlenkAgentDlg::OnTrayCommand);
    connect(m_tray, &CSystemTray::Activity, this, [this] { m_clock.ResetIdle(); });
    m_tray->RemoveWebSiteItem();
    SetLoggedOffTray();

    // A first start finds its folders made and a default settings file; the
    // log is bound before the settings load so that its complaints are kept.
    const std::string home = ResolveHomeFolder();
    if (!home.empty()) EnsureHomeLayout(home);
    LoadLoggerLibrary(home);
    auto settings = std::make_unique<AgentSettings>();
    LoadAgentSettings(*settings);
    if (!IsResolvedHomeFolder(settings->home_folder)) {
        // The load has said what is missing. Every clean-up below would work
        // on folders of the root: the program ends without touching a file.
        WriteLogError("PLENK Manager: OnInitDialog: No home folder; ending", PLENK_LOCATION(kUnit));
        m_tray->RemoveIcon();
        EndProgram();
        return;
    }
    m_settings = std::move(settings);
    ApplyWebProxy(GetConnectionSettings());
    DeleteOldLogFiles(m_settings->home_folder, m_settings->keep_days_log);
    WriteLogInfo("PLENK Manager: OnInitDialog: Starting UP", PLENK_LOCATION(kUnit));

    CleanUpTempFolders();
    RemoveWriterLeftovers(*m_settings, WriterTargetFolders(*m_settings));

    m_statusPicture = new QLabel(this);
    SetControlId(m_statusPicture, 1176);
    m_statusPicture->setPixmap(AppBitmap(225));
    m_statusPicture->setGeometry(4, 436, 90, 28);

    m_mainMenu = new CMainMenuDlg(this);
    connect(m_mainMenu, &CMainMenuDlg::ButtonClicked, this, &CPlenkAgentDlg::OnMainMenuButton);
    m_mainMenu->DisableAllButtons();
    SetBarButtonsEnabled(false);
    m_currentPage = nullptr;

    // The menu starts slid in; this first slide moves it out without telling a page.
    OnShowHideMenu();
    GenerateAgentToken();
    CreateChildDialogs();

    m_inactivityTimer.start();
    ArmLoginWatch();

    ApplyPlainSkin();
    BarButton(kHelp)->setToolTip(QStringLiteral("Goto PLENK Help"));
    BarButton(kHome)->setToolTip(QStringLiteral("Home"));
    BarButton(kShowHideMenu)->setToolTip(QStringLiteral("Show/Hide Menu"));
    BarButton(kWebSite)->setToolTip(QStringLiteral("Open PLENK Website"));
    OnCtlColor(this);

    if (m_settings->auto_login_use) {
        WriteLogDebug("PLENK Manager: OnInitDialog: Attempting Auto Login.", PLENK_LOCATION(kUnit));
        AutoLogin();
    }
}

void CPlenkAgentDlg::SetBarButtonsEnabled(bool enabled)
{
    for (int id : {kShowHideMenu, kHelp, kHome, kWebSite}) BarButton(id)->setEnabled(enabled);
}

void CPlenkAgentDlg::GenerateAgentToken() { m_settings->agent_token = CreateGuidText(); }

void CPlenkAgentDlg::CleanUpTempFolders()
{
    if (!m_settings) return;
    // The wait for a running updater must not freeze the window.
    const std::string home = m_settings->home_folder;
    RunOnWorker([&home] { CleanUpHomeTempFolders(home); });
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
        if (auto* upload = PageAs<CDlgUploadPage>(code)) upload->SetHelpUrl(m_helpUrl);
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

void CPlenkAgentDlg::SetTitleForPage(int code)
{
    for (const PageTitle& page : kPageTitles)
        if (page.code == code) setWindowTitle(QStringLiteral("PLENK Manager - ") + QString::fromLatin1(page.title));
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
    m_previousPageCode = m_pageCode;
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

void CPlenkAgentDlg::UpdatePageButtons()
{
    CPlenkCBitmapButton* action = BarButton(kPageAction);
    CPlenkCBitmapButton* second = BarButton(kPageSecond);
    if (!action || !second) return;
    action->hide();
    second->hide();
    struct ActionArt {
        int code, normal, pressed, disabled;
        const char* tip;
    };
    static const ActionArt kArt[] = {
        {kPageWatermarkScanner, 333, 335, 334, "Scan Files for Watermarks"},
        {kPageTranscoder, 447, 448, 449, "Transcode Files"},
        {kPageBurnAudioCd, 313, 315, 314, "Burn CD"},
        {kPageBurnWatermarkCd, 333, 335, 334, "Scan Files"},
        {kPageCreateRelease, 186, 188, 187, "Upload Files"},
        {kPageUploadFile, 186, 188, 187, "Upload Files"},
        {kPageCreateOrder, 186, 188, 187, "Upload Files"},
    };
    for (const ActionArt& art : kArt) {
        if (art.code != m_pageCode) continue;
        LoadAppBitmaps(action, art.normal, art.pressed, 0, art.disabled);
        action->setGeometry(669, 436, 110, 30);
        action->setToolTip(QString::fromLatin1(art.tip));
        if (art.normal == 186) {
            LoadAppBitmaps(second, 189, 191, 0, 190);
            second->setToolTip(QStringLiteral("Open PLENK WebSite"));
        }
        action->show();
        action->raise();
    }
}

void CPlenkAgentDlg::OnShowHideMenu()
{
    CPlenkCBitmapButton* toggle = BarButton(kShowHideMenu);
    if (m_menuShown) {
        m_menuArea.setWidth(m_menuArea.width() - kMenuSlidePixels);
        m_mainMenu->setGeometry(m_menuArea);
        m_mainMenu->hide();
        LoadAppBitmaps(toggle, 280, 278, 0, 279);
        m_pageArea = QRect(26, m_pageArea.top(), 753, m_pageArea.height());
        m_menuShown = false;
    } else {
        m_menuArea.setWidth(m_menuArea.width() + kMenuSlidePixels);
        m_mainMenu->setGeometry(m_menuArea);
        m_mainMenu->show();
        m_mainMenu->raise();
        LoadAppBitmaps(toggle, 283, 281, 0, 282);
        m_pageArea = QRect(m_pageArea.left() + kPageShiftPixels, m_pageArea.top(),
                           m_pageArea.width() - kPageShiftPixels, m_pageArea.height());
        m_menuShown = true;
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

void CPlenkAgentDlg::OnPageAction()
{
    if (MainWindowPage* page = Page(m_pageCode)) page->OnPageAction();
}

void CPlenkAgentDlg::RunScheduledDownloadCheck()
{
    const AgentSettings& s = *m_settings;
    if (s.auto_download || s.audo_download_qa_video_pass || s.audo_download_video_houseid)
        DownloadMenu()->RunScheduledAutoDownload();
    else
        DownloadMenu()->RunScheduledCheck();
}

// --- Session end ---------------------------------------------------------

bool CPlenkAgentDlg::AskUser(const std::string& text, int buttonSet, int iconKind)
{
    CPlenkMessageBoxDlg box(this);
    box.SetMessageText(text);
    box.SetButtons(buttonSet);
    box.SetIcon(iconKind);
    box.SetSettings(m_settings.get());
    return box.exec() == kIdOk;
}

bool CPlenkAgentDlg::CanEndSession()
{
    RunningJobs jobs;
    jobs.isAdvertising = m_settings && m_settings->is_advertising;
    jobs.orderUploadRunning = IsPageJobRunning(kPageCreateOrder);
    jobs.releaseUploadRunning = IsPageJobRunning(kPageCreateRelease);
    jobs.audioCdRunning = IsPageJobRunning(kPageBurnAudioCd);
    jobs.downloadRunning = IsPageJobRunning(kPageDownloadMenu);
    const std::vector<std::string> refusals = EndSessionRefusals(jobs);
    for (const std::string& text : refusals) AskUser(text, kButtonsOk, kIconQuestion);
    return refusals.empty();
}

void CPlenkAgentDlg::BringRunningJobsToFront()
{
    for (const PageSlot& slot : m_pages)
        if (slot.window) slot.page->BringJobToFront();
}

// --- Log-in and log-off ----------------------------------------------------

void CPlenkAgentDlg::ArmLoginWatch()
{
    m_loginWatchArmed = true;
    m_loginWatchTimer.start();
}

void CPlenkAgentDlg::StartLogin()
{
    hide();
    m_login.Open({LoginAddress(GetConnectionSettings(), m_settings->agent_token), {}}, true);
    ArmLoginWatch();
}

void CPlenkAgentDlg::RenavigateLogin()
{
    if (m_login.IsOpen()) m_login.Open({LoginAddress(GetConnectionSettings(), m_settings->agent_token), {}}, false);
}

void CPlenkAgentDlg::AutoLogin()
{
    if (m_settings->service_manager) {
        WriteLogDebug("PLENK Manager: AutoLoginUser: Auto Login Service Manager.", PLENK_LOCATION(kUnit));
        std::string reply;
        const WebServiceResult result =
            AuthenticateServiceManager(m_settings->agent_token, kAgentVersion, "0", m_settings->auto_login_username,
                                       m_settings->auto_login_password, reply);
        // That reply arrives escaped inside its envelope, unlike the configuration call's.
        OnLoggedIn(result, UnwrapReply(reply));
        return;
    }
    hide();
    bool refused = false;
    const LoginRequest request = AutoLoginRequest(GetConnectionSettings(), *m_settings, refused);
    // A refused automatic log-in becomes a manual one: the page is shown.
    const bool show = refused || !m_settings->auto_login_use || m_settings->auto_login_silent;
    m_login.Open(request, show);
    ArmLoginWatch();
}

void CPlenkAgentDlg::OnLoginWatchTimer()
{
    if (!m_loginWatchArmed || !m_login.IsOpen()) return;
    if (m_login.WasDismissed()) {
        // The user closed the log-in window: nothing stays armed until the next log-in.
        WriteLogDebug("PLENK Manager: the log-in window was closed before the log-in.", PLENK_LOCATION(kUnit));
        m_login.Destroy();
        m_loginWatchArmed = false;
        m_loginWatchTimer.stop();
        return;
    }
    if (!m_login.HasClosed()) return;
    m_login.Destroy();
    if (!m_pleaseWait) {
        m_pleaseWait = std::make_unique<CDlgDownloadChild>();
        if (m_pleaseWait->Create() && (!m_settings->auto_login_use || m_settings->auto_login_silent)) {
            m_pleaseWait->SetMessageText("Please Wait, Logging into PLENK...");
            m_pleaseWait->show();
        }
    }
    m_loginWatchArmed = false;
    m_loginWatchTimer.stop();
    std::string reply;
    const WebServiceResult result = GetAgentConfiguration(m_settings->agent_token, reply);
    OnLoggedIn(result, reply);
}

void CPlenkAgentDlg::HideAndDestroyPleaseWait() { m_pleaseWait.reset(); }

std::string CPlenkAgentDlg::SupportNumbersText() const
{
    return std::string(kSupportNorthAmerica) + " in North America or " + kSupportEurope + " in Europe.";
}

void CPlenkAgentDlg::OnLoggedIn(WebServiceResult result, const std::string& reply)
{
    if (m_loggedIn) return;
    const auto fail = [&](const char* lead) {
        m_loggedIn = false;
        HideAndDestroyPleaseWait();
        AskUser(lead + SupportNumbersText(), kButtonsOk, kIconError);
        LogOffAndShowLogin();
    };
    // An error reply (TOKEN_EXPIRED included) is a failed log-in, never a session without permissions.
    if (result == Failure) return fail("Connection with PLENK lost. Please contact us at ");
    if (result != Success) return fail("Authentication Error. Please contact us at ");
    WriteLogInfo("PLENK Manager: DLGAgent: LOGGED IN", PLENK_LOCATION(kUnit));
    if (CLandingPageChildDlg* landing = LandingPage()) {
        landing->SetUrl(LandingAddress(GetConnectionSettings(), m_settings->agent_token));
        landing->Navigate();
    }
    m_loggedIn = true;
    if (!LoadPermissions(reply)) return fail("Authentication Error. Please contact us at ");
    HideAndDestroyPleaseWait();
    if (CheckAgentUpdate()) {
        DestroyChildDialogs();
        m_tray->RemoveIcon();
        EndProgram();
        return;
    }
    if (m_settings->auto_delete_files) {
        AgentSettings copy = *m_settings;
        std::thread([copy] { RunAutoDelete(copy, std::time(nullptr)); }).detach();
    }
    if (m_settings->show_plenk_website) OpenPlenkWebBrowser(0, *m_settings, -1, {}, m_settings->contact_list_id);
    m_tray->SetMenuDefaultItem(CSystemTray::kCmdCheckForDownloads);
    m_tray->InsertWebSiteItem();
    ShowPage(kPageWelcome);
    if (!(m_settings->auto_login_use && m_settings->auto_login_silent)) OnOpenManager();
    if (!m_menuShown) OnShowHideMenu();
    SetBarButtonsEnabled(true);
    // Every session counts its idle minutes afresh, so the inactivity log-off
    // also works after a first log-off of the run.
    m_clock.StartSession(m_settings->session_flag_1 ? PollingIntervalSeconds(m_settings->polling_frequency) : 0);
    m_inactivityTimer.start();
    if (m_settings->session_flag_1) m_pollingTimer.start();
    SetUpFirewallAndIncompleteUploads();
    SetLoggedInStatus(m_settings->contact_name);
}

bool CPlenkAgentDlg::LoadPermissions(const std::string& reply)
{
    m_configurationReply = RemoveReplyWrapper(reply);
    AgentConfiguration configuration = m_configuration.Read(reply, *m_settings);
    if (!configuration.parsed) return false;
    m_helpUrl = configuration.helpUrl;
    m_audioFolder = configuration.audioFolder;
    m_contactLists = std::move(configuration.contactLists);
    m_settings->contact_info_xml = BuildContactInfoXml(*m_settings);
    m_settings->contact_info_xml_upload = BuildUploadContactInfoXml(*m_settings);
    SetFixedSessionFlags(*m_settings);
    // The support numbers that the upload and help messages quote.
    m_settings->support_text_north_america = kSupportNorthAmerica;
    m_settings->support_text_europe = kSupportEurope;
    ApplyPermissionButtons();
    DistributeSettings();
    if (CDlgUpload* release = ReleaseWindow()) release->InitForSession();
    if (CDlgUploadAdvertising* order = OrderWindow()) order->InitForSession();
    if (auto* transcoder = PageAs<CDlgTranscoder>(kPageTranscoder)) transcoder->ResetPage();
    for (std::size_t i = 0; i < m_contactLists.size(); ++i) {
        const ContactList& list = m_contactLists[i];
        if (CDlgUpload* release = ReleaseWindow()) release->AddOrganization(int(i), list.name, list.number);
        if (CDlgUploadAdvertising* order = OrderWindow()) order->AddOrganization(int(i), list.name, list.number);
    }
    return true;
}

void CPlenkAgentDlg::ApplyPermissionButtons()
{
    const auto enable = [](CPlenkCBitmapButton* button, bool on) {
        if (button) button->setEnabled(on);
    };
    const auto subMenuButton = [this](int page, int id) -> CPlenkCBitmapButton* {
        auto* menu = PageAs<CSubMenuDlg>(page);
        return menu ? menu->Button(id) : nullptr;
    };
    const bool downloads = m_settings->session_flag_1 == 1;
    enable(m_mainMenu->Button(0), downloads);
    for (int id : {1204, 1205, 1206}) enable(subMenuButton(kPageDownloadMenu, id), downloads);
    enable(subMenuButton(kPageDownloadMenu, 1207), false);
    const bool burning = m_settings->session_flag_4 == 1;
    enable(m_mainMenu->Button(3), burning);
    enable(subMenuButton(kPageBurnMenu, 1292), burning);

    const PermissionButtons buttons =
        ButtonsForPermissions(m_settings->has_permission_78, m_settings->has_permission_80);
    enable(m_mainMenu->Button(1), buttons.upload);
    enable(subMenuButton(kPageUploadMenu, 1279), buttons.release);
    enable(subMenuButton(kPageUploadMenu, 1280), buttons.fileUpload);
    enable(m_mainMenu->Button(2), buttons.tools);
    enable(subMenuButton(kPageWatermarkMenu, 1243), buttons.scanner);
    enable(subMenuButton(kPageWatermarkMenu, 1244), buttons.burnWatermark);
    enable(subMenuButton(kPageWatermarkMenu, 1424), buttons.transcoder);
}

void CPlenkAgentDlg::SetUpFirewallAndIncompleteUploads()
{
    const AgentSettings& s = *m_settings;
    if (!platform::firewall::NeedsFirewallSetUp(s.has_permission_82, s.has_permission_80, s.has_permission_78,
                                                s.has_permission_83))
        return;
    // The probe runs ufw and nft, each given seconds: never on the window's thread.
    using platform::firewall::FirewallSetupResult;
    auto result = std::make_shared<FirewallSetupResult>(FirewallSetupResult::NotKnown);
    RunInBackground(
        *this,
        [result] {
            *result = platform::firewall::SetUpFirewall(platform::firewall::FirewallProbe(), [](std::string hint) {
                while (!hint.empty() && hint.back() == '\n') hint.pop_back();
                WriteLogInfo("PLENK Manager: " + hint, PLENK_LOCATION(kUnit));
            });
        },
        [this, result, session = s.agent_token] {
            // A later session runs its own probe.
            if (m_loggedIn && m_settings->agent_token == session) OnFirewallChecked(*result);
        });
}

void CPlenkAgentDlg::OnFirewallChecked(platform::firewall::FirewallSetupResult firewall)
{
    const AgentSettings& s = *m_settings;
    // A closed port is a failed rule; rules that cannot be read leave the
    // transfer itself to find out.
    if (firewall == platform::firewall::FirewallSetupResult::NotManaged) return;
    if (s.has_permission_78 != 1 && s.has_permission_80 != 1) return;
    CDlgUpload* release = ReleaseWindow();
    if (!release || !release->FindIncompleteAsperaUploads()) return;
    if (AskUser("You have incomplete uploads!\nWould you like to complete them now?", kButtonsYesNo, kIconQuestion))
        release->ResumeIncompleteAsperaUploads();
    else
        release->DeleteIncompleteAsperaUploads();
}

void CPlenkAgentDlg::SetLoggedInStatus(const std::string& name)
{
    m_tray->SetMenuItemText("User: " + name, CSystemTray::kCmdUser);
    m_tray->SetMenuItemText("Log Off", CSystemTray::kCmdLogIn);
    m_tray->BuildTrayMenu();
    m_tray->SetIconResource(skin::kTrayLoggedIn);
    setWindowIcon(SkinIcon(skin::kMainIcon));
    m_tray->SetTooltipText("PLENK Manager - Logged In");
    if (m_settings->show_ballon_alerts) m_notifier->Show("Logged In:\n" + name);
}

void CPlenkAgentDlg::NotifyLoggedOff()
{
    if (m_settings->show_ballon_alerts) m_notifier->Show("Logged Off");
}

void CPlenkAgentDlg::SetLoggedOffTray()
{
    m_tray->RemoveWebSiteItem();
    m_tray->SetMenuItemText("User:", CSystemTray::kCmdUser);
    m_tray->SetMenuItemText("Log In", CSystemTray::kCmdLogIn);
    m_tray->SetMenuDefaultItem(CSystemTray::kCmdLogIn);
    m_tray->BuildTrayMenu();
    m_tray->SetIcon(SkinIcon(skin::kMainIcon));
    m_tray->SetTooltipText("PLENK Manager - Logged Off");
}

void CPlenkAgentDlg::OnLogInOff()
{
    if (!m_loggedIn) {
        StartLogin();
        return;
    }
    BeginLogOff();
}

bool CPlenkAgentDlg::BeginLogOff()
{
    // The temporary folders are emptied only once the log-off is certain
    // (exit timer): a refused log-off keeps a running job's files.
    if (!AskUser("Are you sure you want to log off?", kButtonsYesNo, kIconQuestion)) return false;
    m_logOffPopup = std::make_unique<CWaitDlg>();
    if (!m_logOffPopup->Create()) return false;
    WriteLogDebug("-->> LOGOFF CREATE", PLENK_LOCATION(kUnit));
    m_logOffPopup->SetWaitMessage(2);
    m_logOffPopup->show();
    m_logOffPopup->raise();
    m_pollingTimer.stop();
    m_exitTimer.start();
    return true;
}

void CPlenkAgentDlg::OnSessionSuperseded()
{
    m_superseded = true;
    hide();
    m_pollingTimer.stop();
    m_exitTimer.start();
}

void CPlenkAgentDlg::OnExitTimer()
{
    m_exitTimer.stop();
    const bool canEnd = CanEndSession();
    if (!canEnd) {
        m_logOffPopup.reset();
        // Refused: the session goes on, and so does its polling.
        m_exitRequested = false;
        if (m_loggedIn && m_settings->session_flag_1 && !m_superseded) m_pollingTimer.start();
        return;
    }
    CleanUpTempFolders();
    HideAndDestroyPleaseWait();
    m_inactivityTimer.stop();
    m_pollingTimer.stop();
    m_clock.ResetIdle();
    m_loggedIn = false;
    SetLoggedOffTray();
    NotifyLoggedOff();
    // The please-wait pop-up stays while the pages end their workers.
    if (m_exitRequested) {
        hide();
        m_tray->RemoveIcon();
        DestroyChildDialogs();
        m_logOffPopup.reset();
        EndProgram();
        return;
    }
    LogOffAndShowLogin();
    m_logOffPopup.reset();
}

void CPlenkAgentDlg::LogOffAndShowLogin()
{
    if (m_currentPage && m_pageCode != kPageLogin) m_currentPage->hide();
    m_mainMenu->hide();
    m_login.Destroy();
    DestroyChildDialogs();
    m_loggedIn = false;
    m_mainMenu->DisableAllButtons();
    SetBarButtonsEnabled(false);
    BarButton(kErrorReport)->hide();
    GenerateAgentToken();
    CreateChildDialogs();
    StartLogin();
    if (m_menuShown) OnShowHideMenu();
    m_pageCode = kPageLogin;
    UpdatePageButtons();
    ArmLoginWatch();
    if (m_superseded) {
        m_superseded = false;
        AskUser(std::string("Your PLENK Manager has been logged in from another location. If you have any questions "
                            "contact PLENK Customer Support for assistance: ") +
                    kSupportMail + " / " + kSupportNorthAmerica + ".",
                kButtonsOk, kIconError);
    }
}

void CPlenkAgentDlg::OnInactivityTimer()
{
    if (!m_loggedIn || !m_clock.InactivityTick()) return;
    const bool canEnd = CanEndSession();
    WriteLogDebug("PLENK Manager: Inactive Timer: Timer has been triggered, manager has been inactive for " +
                      std::to_string(m_clock.IdleMinutes()) + " minute(s).",
                  PLENK_LOCATION(kUnit));
    if (!canEnd) {
        m_clock.ResetIdle();
        return;
    }
    CleanUpTempFolders();
    HideAndDestroyPleaseWait();
    m_inactivityTimer.stop();
    m_pollingTimer.stop();
    m_clock.ResetIdle();
    LogOffAndShowLogin();
    m_loggedIn = false;
    SetLoggedOffTray();
    NotifyLoggedOff();
}

void CPlenkAgentDlg::OnPollingTimer()
{
    if (!m_loggedIn || m_exitRequested || m_clock.PollingInterval() == 0) return;
    if (DownloadMenu()) BarButton(kErrorReport)->setVisible(DownloadMenu()->DownloadErrorCount() > 0);
    if (!m_clock.PollingTick()) return;
    WriteLogDebug("PLENK Manager: Polling Timer: Timer has been triggered. Setting Inactive Timer to: " +
                      std::to_string(m_clock.IdleMinutes()) +
                      " and Polling frequency to: " + std::to_string(m_clock.PollingSeconds()),
                  PLENK_LOCATION(kUnit));
    if (DownloadMenu()) RunScheduledDownloadCheck();
}

// --- Update hand-over ------------------------------------------------------

void CPlenkAgentDlg::StoreUpdateDate(const std::string& dateText)
{
    m_settings->last_update_date = dateText;
    WriteSetting(m_settings->home_folder, SettingKeyOf(&AgentSettings::last_update_date), dateText);
}

bool CPlenkAgentDlg::CheckAgentUpdate()
{
    const int answer = AgentUpdateAvailable(m_settings->agent_token, m_settings->contact_info_xml, kAgentVersion);
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    const UpdatePrompt prompt =
        IsUpdatePromptDue(m_settings->last_update_date, m_settings->agent_update_frequency, today);
    if (prompt.storeToday) StoreUpdateDate(prompt.dateText);

    if (answer == 1) {
        if (!prompt.due) return false;
        if (!AskUser("PLENK Manager updates are available.\nWould you like to update now?", kButtonsOkCancelMoreInfo,
                     kIconQuestion))
            return false;
    } else if (answer == 2) {
        if (!m_pleaseWait) m_pleaseWait = std::make_unique<CDlgDownloadChild>();
        if (m_pleaseWait->Create()) {
            m_pleaseWait->SetMessageText(
                "! Important PLENK Manager Update !\nA new version of the PLENK Agent is available.\nYou must upgrade "
                "your current version to continue accessing the system.");
            m_pleaseWait->show();
            m_pleaseWait->repaint();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    } else {
        return false;
    }
    // Without a running updater this program stays: the user is told, and a
    // forced update asks again at the next log-in.
    if (StartUpdater(m_settings->home_folder, UpdaterMode::AutomaticUpdate, m_settings->agent_token) < 0) {
        HideAndDestroyPleaseWait();
        OnUpdaterNotStarted();
        return false;
    }
    StoreUpdateDate(prompt.dateText);
    return true;
}

void CPlenkAgentDlg::OnUpdaterNotStarted()
{
    if (AskUser(kUpdateFailedQuestion, kButtonsYesNo, kIconQuestion))
        OpenPlenkWebBrowser(0, *m_settings, -1, {}, m_settings->contact_list_id);
}

void CPlenkAgentDlg::OnCheckForUpdates()
{
    if (CheckForUpdates(m_settings->agent_token, kAgentVersion) == 2) {
        if (AskUser("Manager updates are available, would you like to update now?", kButtonsYesNo, kIconQuestion) &&
            StartUpdater(m_settings->home_folder, UpdaterMode::InstallerDownload, {}) < 0)
            OnUpdaterNotStarted();
    } else {
        AskUser("No Manager Updates at present.", kButtonsOk, kIconInformation);
    }
}

// --- Commands --------------------------------------------------------------

void CPlenkAgentDlg::OnTrayCommand(int commandId)
{
    switch (commandId) {
        case CSystemTray::kCmdAbout:
            OnAbout();
            break;
        case CSystemTray::kCmdCheckForUpdates:
            OnCheckForUpdates();
            break;
        case CSystemTray::kCmdPreferences:
            OnPreferences();
            break;
        case CSystemTray::kCmdLogIn:
            OnLogInOff();
            break;
        case CSystemTray::kCmdCheckForDownloads:
            OnCheckForDownloads();
            break;
        case CSystemTray::kCmdOpenAudioFolder:
            OpenDownloadFolder(m_settings->audio_download_folder, m_settings->home_folder);
            break;
        case CSystemTray::kCmdOpenVideoFolder:
            OpenDownloadFolder(m_settings->video_download_folder, m_settings->home_folder);
            break;
        case CSystemTray::kCmdOpenManager:
            OnOpenManager();
            break;
        case CSystemTray::kCmdOpenWebSite:
            OnOpenWebSite();
            break;
        case CSystemTray::kCmdExit:
            OnExit();
            break;
        default:
            break;
    }
}

void CPlenkAgentDlg::HandleMessage(unsigned message)
{
    if (message == WM_CHECK_FOR_DOWNLOADS) OnCheckForDownloads();
    if (message == WM_SESSION_SUPERSEDED) OnSessionSuperseded();
    if (message == WM_OPEN_PREFERENCES) OnPreferences();
}

void CPlenkAgentDlg::OnAbout()
{
    CAboutDlg about(this);
    about.m_homeFolder = m_settings->home_folder;
    about.m_loggedIn = m_loggedIn;
    about.m_agentToken = m_settings->agent_token;
    about.m_contactInfoXml = m_settings->contact_info_xml;
    about.exec();
}

void CPlenkAgentDlg::OnPreferences()
{
    if (m_preferencesOpen) {
        raise();
        activateWindow();
        return;
    }
    m_preferencesOpen = true;
    CPreferenceDlg preferences(this);
    preferences.SetHomeFolder(m_settings->home_folder);
    if (preferences.DoModal() == QDialog::Accepted) {
        if (!LoadAgentSettings(*m_settings)) {
            WriteLogFatal("Error updating the preferences.", PLENK_LOCATION(kUnit));
            AskUser("Error updating the preferences.\nPlease restart the PLENK Manager.", kButtonsOk, kIconError);
        }
        ApplyWebProxy(GetConnectionSettings());
        if (preferences.ConnectionChanged() && m_loggedIn)
            AskUser("The connection configuration has been changed.\nThe changes will be made when you re-login.",
                    kButtonsOk, kIconInformation);
        DistributeSettings();
        if (preferences.ConnectionChanged() && !m_loggedIn) RenavigateLogin();
    }
    m_preferencesOpen = false;
}

void CPlenkAgentDlg::OnCheckForDownloads()
{
    if (m_loggedIn) {
        if (CSubMenuDownloadDlg* downloads = DownloadMenu()) downloads->OnCheckForDownloads();
        return;
    }
    if (AskUser("You need to be logged in to Check For Downloads\nWould you like to log in now?", kButtonsYesNo,
                kIconQuestion))
        OnOpenManager();
}

void CPlenkAgentDlg::OnOpenManager()
{
    if (!m_loggedIn) {
        StartLogin();
        return;
    }
    if (m_currentPage && m_pageCode != kPageLogin) {
        m_currentPage->raise();
        m_currentPage->setFocus();
    }
    show();
    BringRunningJobsToFront();
}

void CPlenkAgentDlg::OnOpenWebSite()
{
    OpenPlenkWebBrowser(m_loggedIn ? 0 : 1, *m_settings, -1, {}, m_settings->contact_list_id);
}

void CPlenkAgentDlg::OnErrorReport()
{
    CSubMenuDownloadDlg* downloads = DownloadMenu();
    if (downloads && downloads->HasDownloadWindow()) downloads->DownloadWindow()->ShowDownloadErrorReport();
}

void CPlenkAgentDlg::OnWebSiteButton() { OpenPlenkWebBrowser(0, *m_settings, -1, {}, m_settings->contact_list_id); }

void CPlenkAgentDlg::OnHelp()
{
    if (OpenPlenkWebBrowser(3, *m_settings, -1, m_helpUrl, m_settings->contact_list_id) != 1)
        AskUser("An Error occured when trying to open the PLENK Help page. Please contact Support at " +
                    m_settings->support_text_north_america + " in North America or " + m_settings->support_text_europe +
                    " in Europe.",
                kButtonsOk, kIconError);
}

void CPlenkAgentDlg::OnExit()
{
    if (m_loggedIn) {
        // Only an agreed log-off turns into an exit; a declined one leaves
        // the session (and its polling) exactly as it was.
        if (BeginLogOff()) m_exitRequested = true;
        return;
    }
    DestroyChildDialogs();
    m_tray->RemoveIcon();
    EndProgram();
}

void CPlenkAgentDlg::EndProgram()
{
    hide();
    m_loginWatchTimer.stop();
    m_inactivityTimer.stop();
    m_pollingTimer.stop();
    m_ended = true;
    emit Ended();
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
