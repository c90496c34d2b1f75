#pragma once
#include "platform/fs/FileLock.h"
#include "shell/app/AgentCommands.h"
#include "shell/app/AgentPage.h"
#include "shell/app/MainWindowBar.h"
#include "shell/app/WindowNotices.h"
#include "shell/app/logic/SessionController.h"
#include "shell/app/logic/SessionView.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
class CPlenkMessageBoxDlg;
class CSubMenuDownloadDlg;
class CSystemTray;
class CTaskbarNotifier;
class CWaitDlg;
class StartUpTray;

// The program's one main window: lives behind the tray icon, owns the
// settings and every page, shows one page beside the sliding main menu and
// is the view of the session controller, whose inputs its timers call.
class CPlenkAgentDlg final : public CDialogSK, public PlenkBkgroundClr, private SessionView {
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

    // The pages' part of the session.
    void CreateChildDialogs() override;
    void DestroyChildDialogs() override;
    void DistributeSettings();
    bool CanEndSession() { return m_session->CanEndSession(); }
    void BringRunningJobsToFront();
    bool AskUser(const std::string& text, int buttonSet, int iconKind);

    // The session's inputs.
    void StartLogin() { m_session->StartLogin(); }
    void OnLogInOff() { m_session->OnLogInOff(); }
    void OnSessionSuperseded() { m_session->OnSessionSuperseded(); }
    void OnSessionExpired() { m_session->OnSessionExpired(); }
    void OnExit() { m_session->OnExit(); }
    void OnLoginWatchTimer() { m_session->OnLoginWatchTick(); }
    void OnInactivityTimer() { m_session->OnInactivityTick(); }
    void OnPollingTimer() { m_session->OnPollingTick(); }
    void OnExitTimer() { m_session->OnExitTick(); }

    // Tray commands, bar buttons and the messages of a second process and of
    // the download window. A tray command that comes while the program
    // starts is kept, and carried out with the others in the order they
    // came once the start-up has ended.
    void OnTrayCommand(int commandId);
    void HandleMessage(unsigned message)
    {
        if (m_commands) m_commands->HandleMessage(message);
    }
    // A second process's verb may be confirmed now: the start-up has ended,
    // its kept tray commands have run, and no ending is under way.
    bool CanTakeVerbs() const;
    void OnPreferences() { m_commands->OnPreferences(); }
    void OnHome();
    void OnErrorReport();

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
    CPlenkCBitmapButton* BarButton(int id) const { return m_bar->Button(id); }
    bool IsLoggedIn() const { return m_session && m_session->IsLoggedIn(); }
    bool IsLoginWatchArmed() const { return m_session && m_session->IsLoginWatchArmed(); }
    bool IsLoggingIn() const { return m_session && m_session->IsLoggingIn(); }
    CTaskbarNotifier* Notifier() const { return m_notifier; }
    bool IsExitRequested() const { return m_session && m_session->IsExitRequested(); }
    bool IsMenuShown() const { return m_menuShown; }
    bool IsEnded() const { return m_ended; }
    QTimer& PollingTimer() { return m_pollingTimer; }
    QTimer& InactivityTimer() { return m_inactivityTimer; }
    QTimer& ExitTimer() { return m_exitTimer; }
    QTimer& LoginWatchTimer() { return m_loginWatchTimer; }
    QRect PageArea() const { return m_pageArea; }

signals:
    // The main window is gone: the program ends.
    void Ended();

protected:
    void OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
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
    void CreateBarButtons();
    void CleanUpTempFolders();

    // SessionView.
    void SetTimer(SessionTimer timer, bool running) override;
    bool Ask(const std::string& text, int buttons, int icon) override { return AskUser(text, buttons, icon); }
    void BringQuestionForward() override;
    void ShowNotice(const std::string& text, int icon) override { m_notices->ShowNotice(text, icon); }
    void CloseDialogsThen(std::function<void()> then) override;
    void RunInBackground(std::function<void()> work, std::function<void()> done) override;
    void RunLater(std::chrono::milliseconds delay, std::function<void()> then) override;
    void HideWindow() override { hide(); }
    void ShowPleaseWait(const std::string& text) override;
    void HidePleaseWait() override;
    void NavigateLandingPage() override;
    void ApplyConfiguration(const AgentConfiguration& configuration) override;
    void ShowSessionPages(bool showWindow) override;
    void ShowLoggedIn(const std::string& name) override;
    void ShowLoggingIn(bool underWay) override;
    void OfferIncompleteUploads() override;
    RunningJobs JobsRunning() const override;
    void RefreshDownloadErrors() override;
    void ApplyConnectionSettings() override;
    void RunScheduledDownloadCheck() override;
    void CheckForDownloads() override;
    void ShowManager() override;
    void SetPagesEnabled(bool enabled) override;
    bool ShowLogOffPopup() override;
    void CloseLogOffPopup() override;
    void ShowLoggedOff() override;
    void ShowLogInLayout() override;
    void EndProgram() override;

    SessionClock& m_clock;
    LoginPage& m_login;
    ConfigurationReader& m_configuration;
    std::unique_ptr<AgentSettings> m_settings;
    std::optional<platform::FileLock> m_homeLock;  // this home's in-use lock, from the start-up on
    std::unique_ptr<SessionController> m_session;  // from the start-up on, over the settings
    std::unique_ptr<AgentCommands> m_commands;
    std::unique_ptr<StartUpTray> m_startUp;  // from the tray on
    std::unique_ptr<MainWindowBar> m_bar;
    std::unique_ptr<CdWindowsRipSource> m_cdSource;  // "Add From CD" of the pages
    CSystemTray* m_tray = nullptr;
    CTaskbarNotifier* m_notifier = nullptr;
    QLabel* m_statusPicture = nullptr;
    CMainMenuDlg* m_mainMenu = nullptr;

    std::vector<PageSlot> m_pages;

    QPointer<QWidget> m_currentPage;
    int m_pageCode = kPageLogin;
    std::unique_ptr<CDlgDownloadChild> m_pleaseWait;
    std::unique_ptr<CWaitDlg> m_logOffPopup;
    QPointer<CPlenkMessageBoxDlg> m_question;  // the question `AskUser` shows now
    std::unique_ptr<WindowNotices> m_notices;

    QTimer m_loginWatchTimer;
    QTimer m_inactivityTimer;
    QTimer m_pollingTimer;
    QTimer m_exitTimer;

    QRect m_pageArea;  // placeholder 1174
    bool m_initialised = false;
    bool m_menuShown = true;
    bool m_slideNoticeSuppressed = true;
    bool m_ended = false;
};

}  // namespace plenk
