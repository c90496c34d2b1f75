#pragma once
#include "core/webservices/WebServiceResult.h"
#include "platform/firewall/FirewallSetup.h"
#include "shell/app/AgentPage.h"
#include "shell/app/logic/AgentConfiguration.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

class QLabel;

namespace plenk {

struct AgentSettings;
class CDlgBurn;
class CDlgDownloadChild;
class CDlgUpload;
class CDlgUploadAdvertising;
class CDlgWatermarkScanner;
class CdWindowsRipSource;
class CLandingPageChildDlg;
class CMainMenuDlg;
class MainWindowPage;
class CPlenkCBitmapButton;
class CSubMenuDownloadDlg;
class CSystemTray;
class CTaskbarNotifier;
class CWaitDlg;
class ConfigurationReader;
class LoginPage;
class SessionClock;

// The program's one main window: lives behind the tray icon, owns the
// settings and every page, shows one page beside the sliding main menu,
// drives the session with its timers and ends the program.
class CPlenkAgentDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 102;
    // Bar buttons.
    enum {
        kShowHideMenu = 1191,
        kHelp = 1186,
        kHome = 1300,
        kWebSite = 1399,
        kErrorReport = 1558,
        kPageAction = 1189,
        kPageSecond = 1188,
        kUnused = 1187
    };

    CPlenkAgentDlg(SessionClock& clock, LoginPage& login, ConfigurationReader& configuration);
    ~CPlenkAgentDlg() override;

    // Creates the window (hidden) and runs the start-up. False when the
    // start-up stopped early (no tray icon).
    bool Create();

    // Pages, menu slide and page buttons.
    void ShowPage(int code);
    void OnMainMenuButton(int index);
    void OnShowHideMenu();
    void UpdatePageButtons();
    void NotifyPageOfMenuSlide(bool menuShown);
    void OnPageAction();

    // Session and pages.
    void CreateChildDialogs();
    void DestroyChildDialogs();
    void DistributeSettings();
    void CleanUpTempFolders();
    bool CanEndSession();
    void BringRunningJobsToFront();
    bool AskUser(const std::string& text, int buttonSet, int iconKind);

    // Log-in and log-off.
    void StartLogin();
    void AutoLogin();
    void RenavigateLogin();
    void OnLoggedIn(WebServiceResult result, const std::string& reply);
    // False when the reply is no configuration (the log-in then fails).
    bool LoadPermissions(const std::string& reply);
    void OnLogInOff();
    void OnSessionSuperseded();
    void LogOffAndShowLogin();
    void SetLoggedInStatus(const std::string& name);
    void GenerateAgentToken();

    // Update hand-over.
    bool CheckAgentUpdate();
    // The updater could not be started: the failure question (YES: the launch page).
    void OnUpdaterNotStarted();
    void StoreUpdateDate(const std::string& dateText);  // the record and the file
    void OnCheckForUpdates();

    // Tray commands and bar buttons.
    void OnTrayCommand(int commandId);
    void OnAbout();
    void OnPreferences();
    void OnCheckForDownloads();
    void OnOpenManager();
    void OnOpenWebSite();
    void OnExit();
    void OnHelp();
    void OnHome() { ShowPage(kPageWelcome); }
    void OnWebSiteButton();
    void OnErrorReport();

    // The messages of a second process and of the download window.
    void HandleMessage(unsigned message);

    // Timer ticks.
    void OnLoginWatchTimer();
    void OnInactivityTimer();
    void OnPollingTimer();
    void OnExitTimer();

    // State, for the pages and for tests.
    AgentSettings* Settings() const { return m_settings.get(); }
    CSystemTray* Tray() const { return m_tray; }
    int PageCode() const { return m_pageCode; }
    QWidget* CurrentPage() const { return m_currentPage; }
    CMainMenuDlg* MainMenu() const { return m_mainMenu; }
    CSubMenuDownloadDlg* DownloadMenu() const;
    CDlgUpload* ReleaseWindow() const;
    CDlgUploadAdvertising* OrderWindow() const;
    CDlgBurn* BurnWindow() const;
    CDlgBurn* SecondBurnWindow() const;
    CDlgWatermarkScanner* Scanner() const;
    CLandingPageChildDlg* LandingPage() const;
    CPlenkCBitmapButton* BarButton(int id) const;
    bool IsLoggedIn() const { return m_loggedIn; }
    bool IsLoginWatchArmed() const { return m_loginWatchArmed; }
    CTaskbarNotifier* Notifier() const { return m_notifier; }
    const std::vector<ContactList>& ContactLists() const { return m_contactLists; }
    const std::string& AudioFolder() const { return m_audioFolder; }
    const std::string& HelpUrl() const { return m_helpUrl; }
    bool IsExitRequested() const { return m_exitRequested; }
    bool IsMenuShown() const { return m_menuShown; }
    bool IsEnded() const { return m_ended; }
    QTimer& PollingTimer() { return m_pollingTimer; }
    QTimer& InactivityTimer() { return m_inactivityTimer; }
    QTimer& ExitTimer() { return m_exitTimer; }
    QTimer& LoginWatchTimer() { return m_loginWatchTimer; }
    QRect PageArea() const { return m_pageArea; }
    QRect MenuArea() const { return m_menuArea; }

signals:
    // The main window is gone: the program ends.
    void Ended();

protected:
    void OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CPlenkCBitmapButton* MakeBarButton(int id, int normal, int pressed, int disabled, const QRect& place);
    void SetBarButtonsEnabled(bool enabled);
    // The page table: each page once, by its code.
    struct PageSlot {
        AgentPage code;
        QPointer<QWidget> window;
        MainWindowPage* page;
    };
    template <typename T>
    T* AddPage(AgentPage code, T* page);
    MainWindowPage* Page(int code) const;
    QWidget* PageWindow(int code) const;
    template <typename T>
    T* PageAs(int code) const
    {
        return dynamic_cast<T*>(Page(code));
    }
    bool IsPageJobRunning(int code) const;
    void SetTitleForPage(int code);
    void SetLoggedOffTray();
    void NotifyLoggedOff();
    void ArmLoginWatch();
    void ApplyPermissionButtons();
    // After log-in: the firewall probe on a worker, then the incomplete uploads.
    void SetUpFirewallAndIncompleteUploads();
    void OnFirewallChecked(platform::firewall::FirewallSetupResult firewall);
    bool BeginLogOff();  // the question, the pop-up and the exit timer
    void HideAndDestroyPleaseWait();
    void EndProgram();
    void RunScheduledDownloadCheck();
    std::string SupportNumbersText() const;

    SessionClock& m_clock;
    LoginPage& m_login;
    ConfigurationReader& m_configuration;
    std::unique_ptr<AgentSettings> m_settings;
    std::unique_ptr<CdWindowsRipSource> m_cdSource;  // "Add From CD" of the pages
    CSystemTray* m_tray = nullptr;
    CTaskbarNotifier* m_notifier = nullptr;
    QLabel* m_statusPicture = nullptr;
    CMainMenuDlg* m_mainMenu = nullptr;

    std::vector<PageSlot> m_pages;

    QPointer<QWidget> m_currentPage;
    int m_pageCode = kPageLogin;
    int m_previousPageCode = kPageLogin;
    std::unique_ptr<CDlgDownloadChild> m_pleaseWait;
    std::unique_ptr<CWaitDlg> m_logOffPopup;

    QTimer m_loginWatchTimer;
    QTimer m_inactivityTimer;
    QTimer m_pollingTimer;
    QTimer m_exitTimer;

    QRect m_menuArea;  // placeholder 1173
    QRect m_pageArea;  // placeholder 1174
    bool m_initialised = false;
    bool m_loggedIn = false;
    bool m_loginWatchArmed = false;
    bool m_exitRequested = false;
    bool m_superseded = false;
    bool m_preferencesOpen = false;
    bool m_menuShown = true;
    bool m_slideNoticeSuppressed = true;
    bool m_ended = false;
    std::string m_helpUrl;
    std::string m_configurationReply;
    std::string m_audioFolder;
    std::vector<ContactList> m_contactLists;
};

}  // namespace plenk
