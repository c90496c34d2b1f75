/*
 * Runs the program's main window from start-up to end and carries out what the session controller
 * asks of its view. Create runs OnInitDialog, which builds the tray icon, settings, session,
 * commands and pages in that order, because later parts are given earlier ones. After that, user
 * input and timer ticks go to the session or the commands, and the session answers through the
 * view methods here, which switch layouts, run timers and ask questions. Pages exist only between
 * CreateChildDialogs and DestroyChildDialogs, so code looks them up when needed and copes with
 * null. EndProgram takes everything down and emits Ended.
 */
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

CPlenkAgentDlg::CPlenkAgentDlg(SessionClock& clock, LoginPage& login, ConfigurationReader& configuration)
    : CDialogSK(kTemplateId),
      m_clock(clock),
      m_login(login),
      m_configuration(configuration),
      m_notices(std::make_unique<WindowNotices>(*this, [this] { return m_settings.get(); }))
{
    setWindowIcon(SkinIcon(skin::kMainIcon));
    resize(DialogUnits::ToPixels(526, 286));
    // The page area beside the shown menu: left is 26 plus the menu's 125 pixels, and width is 753
    // less 125. The right edge, 151 + 628 = 779, is the same as with the menu hidden, 26 + 753.
    // OnShowHideMenu switches between the two.
    m_pageArea = QRect(151, 26, 628, 408);
    // Intervals are in milliseconds. The timers are only set up here; SetTimer starts and stops
    // them at the session's request. The exit timer is single shot, so each start gives one tick
    // after 1.5 seconds, while the others repeat until stopped.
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
    // The reader that OnInitDialog installs captures this window and calls m_session, so it is
    // taken back before either goes.
    SetWebProxyPasswordReader(nullptr);
    m_notices->StopListening();
    // Deleting a null pointer does nothing, so this loop also copes with a page that has gone
    // already and with the table EndProgram has emptied.
    for (PageSlot& slot : m_pages) delete slot.window;
}

// The result says only whether settings were loaded. A missing tray icon and a failed load both
// give false, but only the failed load runs EndProgram and sets m_ended. CPlenkAgentApp therefore
// asks IsEnded too, and without a tray icon its event loop still runs.
bool CPlenkAgentDlg::Create()
{
    OnInitDialog();
    return m_settings != nullptr;
}

// These look-ups give null while the page is not in the table, which is before CreateChildDialogs
// and after DestroyChildDialogs, so callers must check. The two burn pages share one class and are
// told apart by their page code alone.
CSubMenuDownloadDlg* CPlenkAgentDlg::DownloadMenu() const { return PageAs<CSubMenuDownloadDlg>(kPageDownloadMenu); }
CDlgUpload* CPlenkAgentDlg::ReleaseWindow() const { return PageAs<CDlgUpload>(kPageCreateRelease); }
CDlgUploadAdvertising* CPlenkAgentDlg::OrderWindow() const { return PageAs<CDlgUploadAdvertising>(kPageCreateOrder); }
CDlgBurn* CPlenkAgentDlg::BurnWindow() const { return PageAs<CDlgBurn>(kPageBurnAudioCd); }
CDlgBurn* CPlenkAgentDlg::SecondBurnWindow() const { return PageAs<CDlgBurn>(kPageBurnWatermarkCd); }
CDlgWatermarkScanner* CPlenkAgentDlg::Scanner() const { return PageAs<CDlgWatermarkScanner>(kPageWatermarkScanner); }
CLandingPageChildDlg* CPlenkAgentDlg::LandingPage() const { return PageAs<CLandingPageChildDlg>(kPageWelcome); }

void CPlenkAgentDlg::OnInitDialog()
{
    // The flag is set before any work, so a second call returns at once, even one that arrives
    // while the start-up is still running events.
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
    // Must exist before the Command signal is connected, because OnTrayCommand uses m_startUp
    // unchecked. The callbacks read m_commands and m_session only when they run, so they can be
    // handed over before those two are created.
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
        // Held for the length of the settings load only; the block ends its life before the tray
        // is set to logged off again.
        const std::shared_ptr<void> saying = m_startUp->SayKeyringPrompts();
        m_settings = LoadStartUpSettings();
    }
    m_tray->ShowLoggedOff();
    if (!m_settings) {
        EndProgram();
        return;
    }
    ApplyWebProxy(GetConnectionSettings());
    // SessionView is a private base, so the conversion is allowed only inside this class.
    // make_unique could not do it from *this, hence the named reference.
    SessionView& view = *this;
    // The session refers to the settings, and the commands refer to both, so this order is fixed.
    // The members are declared in the same order, which makes them go in reverse: commands,
    // session, settings.
    m_session = std::make_unique<SessionController>(view, *m_settings, m_clock, m_login, m_configuration);
    m_commands = std::make_unique<AgentCommands>(*this, view, *m_session, *m_settings);
    // A web window's load reads an unread proxy password again through the
    // session first, as the session's own requests do.
    SetWebProxyPasswordReader([this](ProxyPasswordReadEnd readEnded) {
        return m_session->ReadProxyPasswordForWebWindows(std::move(readEnded));
    });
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
    // With no current page, the slide below turns m_menuShown from true to false, sets the page
    // area to left 26 and width 753, and ends the suppression of slide notices.
    m_currentPage = nullptr;

    // The menu starts slid in; this first slide moves it out without telling a page.
    OnShowHideMenu();
    m_session->NewAgentToken();
    CreateChildDialogs();
    ApplyPlainSkin();
    OnCtlColor(this);
    // Comes after CreateChildDialogs because the session may call view methods that look up pages,
    // and those do nothing when a page is missing.
    m_session->OnStartUp();
    // Stays last: the tray commands kept during the start-up need the commands, the session and
    // the pages.
    m_startUp->StartUpEnded();
}

void CPlenkAgentDlg::OnTrayCommand(int commandId)
{
    // Keep is told whether m_commands exists yet. When it takes the command, nothing more happens
    // here, so m_commands is not touched before it has been created.
    if (!m_startUp->Keep(commandId, m_commands != nullptr)) m_commands->OnTrayCommand(commandId);
}

bool CPlenkAgentDlg::CanTakeVerbs() const
{
    // m_commands is tested first because it is created after m_startUp and m_session; once it is
    // set, the other two can be used without a check.
    return m_commands && !m_startUp->Waiting() && !m_ended && !m_session->IsEnding();
}

void CPlenkAgentDlg::CreateBarButtons()
{
    // Runs before m_commands exists, so the lambdas fetch it at the click and must not capture its
    // value here.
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

// --- The session's view ---------------------------------------------------

bool CPlenkAgentDlg::AskUser(const std::string& text, int buttonSet, int iconKind)
{
    CPlenkMessageBoxDlg box(this);
    SetUpMessageBox(box, text, buttonSet, iconKind, m_settings.get());
    // ExecDialog runs events, so another question can open while this one waits. Each call
    // remembers the question it covers and puts it back afterwards; the QPointer turns null if
    // that box has gone meanwhile.
    const QPointer<CPlenkMessageBoxDlg> outer = std::exchange(m_question, &box);
    // Any result other than kIdOk counts as no.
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
    // Whatever is not one of the three named timers falls through to the exit timer, so a new
    // SessionTimer value needs its own case here.
    QTimer& which = timer == SessionTimer::LoginWatch   ? m_loginWatchTimer
                    : timer == SessionTimer::Inactivity ? m_inactivityTimer
                    : timer == SessionTimer::Polling    ? m_pollingTimer
                                                        : m_exitTimer;
    // Starting a timer that already runs begins its interval again.
    if (running)
        which.start();
    else
        which.stop();
}

void CPlenkAgentDlg::RunInBackground(std::function<void()> work, std::function<void()> done)
{
    // The namespace must be written out: inside this method the plain name finds the two-argument
    // member and hides the free function.
    plenk::RunInBackground(*this, std::move(work), std::move(done));
}

void CPlenkAgentDlg::RunLater(std::chrono::milliseconds delay, std::function<void()> then)
{
    // With this window as context, Qt drops the call if the window is destroyed before the delay
    // is over.
    QTimer::singleShot(delay, this, std::move(then));
}

void CPlenkAgentDlg::ShowPleaseWait(const std::string& text)
{
    // The window is kept and reused for further texts until HidePleaseWait destroys it.
    if (!m_pleaseWait) m_pleaseWait = std::make_unique<CDlgDownloadChild>();
    if (!m_pleaseWait->Create()) return;
    m_pleaseWait->SetMessageText(text);
    m_pleaseWait->show();
    // Paints at once, so the text is visible even if the caller keeps the event loop busy next.
    m_pleaseWait->repaint();
}

void CPlenkAgentDlg::HidePleaseWait() { m_pleaseWait.reset(); }

void CPlenkAgentDlg::NavigateLandingPage()
{
    if (CLandingPageChildDlg* landing = LandingPage()) {
        // The address is built anew each time, so it carries the connection settings and agent
        // token of this moment.
        landing->SetUrl(LandingAddress(GetConnectionSettings(), m_settings->agent_token));
        landing->Navigate();
    }
}

void CPlenkAgentDlg::ApplyConfiguration(const AgentConfiguration& configuration)
{
    // The page table is private, so the menu is given a look-up function, which returns null for a
    // code that is no sub menu page.
    m_mainMenu->ApplyPermissions(*m_settings, [this](int page) { return PageAs<CSubMenuDlg>(page); });
    DistributeSettings();
    if (CDlgUpload* release = ReleaseWindow()) release->InitForSession();
    if (CDlgUploadAdvertising* order = OrderWindow()) order->InitForSession();
    if (auto* transcoder = PageAs<CDlgTranscoder>(kPageTranscoder)) transcoder->ResetPage();
    // The list's position becomes the organization's index on both upload pages: with two lists,
    // each page gets indexes 0 and 1.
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
    // The welcome page was laid out for the present menu state. If the menu was hidden, this slide
    // moves the page from left 26 to left 151 and tells it so.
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
    // A page that is not in the table counts as having no running job.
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

void CPlenkAgentDlg::ApplyConnectionSettings() { ApplyWebProxy(GetConnectionSettings()); }

void CPlenkAgentDlg::RunScheduledDownloadCheck()
{
    CSubMenuDownloadDlg* downloads = DownloadMenu();
    if (!downloads) return;
    const AgentSettings& s = *m_settings;
    // One of the three flags is enough to choose the automatic download; with none set, the
    // scheduled check runs instead.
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
    // The bar is not disabled here, which is why OnHome and OnPageAction ask the session whether
    // it is ending.
    for (const PageSlot& slot : m_pages)
        if (slot.window) slot.window->setEnabled(enabled);
    m_mainMenu->setEnabled(enabled);
}

bool CPlenkAgentDlg::ShowLogOffPopup()
{
    m_logOffPopup = std::make_unique<CWaitDlg>();
    // The session is told of the failure through the result; the pop-up object itself stays until
    // CloseLogOffPopup or EndProgram.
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
    // ShowPage returns early for the code already shown, except for kPageLogin. Resetting the code
    // lets the next session open the welcome page even if that was the last one shown.
    m_pageCode = kPageLogin;
    UpdatePageButtons();
}

// Also called from OnInitDialog when no settings were loaded. m_session, m_commands and the pages
// do not exist then, so nothing here may rely on them.
void CPlenkAgentDlg::EndProgram()
{
    // The log-off pop-up stays while the pages end their workers.
    hide();
    m_notices->CloseForGood();
    m_startUp->DropAll();
    DestroyChildDialogs();
    // The pages were given m_tray, so the icon goes only after they have been destroyed.
    m_tray->RemoveIcon();
    m_logOffPopup.reset();
    m_loginWatchTimer.stop();
    m_inactivityTimer.stop();
    m_pollingTimer.stop();
    // Set before the signal, so that IsEnded and CanTakeVerbs already give the final answer to its
    // receivers.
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
