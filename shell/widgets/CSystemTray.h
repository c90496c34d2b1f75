#pragma once
#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace plenk {

// The program's icon in the notification area with its pop-up menu: tooltip,
// first balloon, animation while a transfer runs, the menu on a click and the
// default command on a double-click. Where the desktop has no system tray the
// object keeps every state and shows nothing, so the program still runs.
class CSystemTray final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxTipLength = 127;
    static constexpr int kMaxBalloonTitleLength = 63;
    static constexpr int kBalloonTimeoutMs = 20000;
    static constexpr int kAnimationPeriodMs = 300;

    // Commands of the pop-up menu.
    enum TrayCommand {
        kCmdUser = 32771,
        kCmdAbout = 32772,
        kCmdPreferences = 32774,
        kCmdLogIn = 32775,
        kCmdExit = 32776,
        kCmdCheckForDownloads = 32779,
        kCmdOpenManager = 32792,
        kCmdOpenWebSite = 32802,
        kCmdOpenVideoFolder = 32805,
        kCmdOpenAudioFolder = 32806,
        kCmdCheckForUpdates = 32807,
    };

    explicit CSystemTray(QObject* parent = nullptr);
    ~CSystemTray() override;
    CSystemTray(const CSystemTray&) = delete;
    CSystemTray& operator=(const CSystemTray&) = delete;

    // Adds the icon with its tooltip and first balloon, and loads the pop-up.
    // False when a system tray exists but refused the icon.
    bool Create(const std::string& tip, const QIcon& icon, const std::string& balloonTitle);
    bool RemoveIcon();

    bool SetIcon(const QIcon& icon);
    bool SetIconResource(int resourceId);
    bool SetIconList();
    // The calls below may come from worker threads: they are handed to the
    // thread that owns the tray.
    bool SetTooltipText(const std::string& text);
    bool Animate();
    void StepAnimation();
    void StopAnimation();
    // After a transfer: the animation stopped, the still icon and "PLENK Manager - Logged In".
    void RestoreLoggedIn();
    // The session's entries, icon and tooltip: "User: <name>" and "Log Off",
    // or "User:" and "Log In" (the default entry) without the web-site entry.
    void ShowLoggedIn(const std::string& name);
    void ShowLoggedOff();
    // A log-in under way: "Logging In..." in place of "Log In", and its tooltip.
    void ShowLoggingIn();

    // The default entry (bold, run by a double-click), kept by its command so
    // that entries added or removed above it never move it.
    bool SetMenuDefaultItem(int commandId);
    // The title strip on top and the entries' images; building again changes nothing.
    bool BuildTrayMenu();
    bool RemoveWebSiteItem();
    void InsertWebSiteItem();
    bool SetMenuItemText(const std::string& text, int commandId);
    // The entry's text as the menu shows it now (empty for none).
    std::string CommandText(int commandId) const;

    // What a click on the icon does.
    void OnTrayNotification(QSystemTrayIcon::ActivationReason reason);

    bool HasSystemTray() const { return m_trayIcon != nullptr; }
    bool IsHidden() const { return m_hidden; }
    bool IsRemoved() const { return m_removed; }
    bool IsAnimating() const { return m_animationTimer.isActive(); }
    int CurrentFrame() const { return m_currentFrame; }
    QString TooltipText() const { return m_tip; }
    QIcon Icon() const { return m_icon; }
    QMenu* Menu() const { return m_menu.get(); }
    int DefaultCommand() const { return m_defaultCommand; }

signals:
    // A menu command, or the default item's command after a double-click.
    void Command(int commandId);
    // The user clicked the icon (the idle count starts again).
    void Activity();

private:
    void LoadMenu();
    void ApplyDefaultItem();
    QAction* FindCommand(int commandId) const;
    void OnTimer();
    bool OnOwnerThread() const;

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_trayIcon = nullptr;  // null without a system tray
    QString m_tip;
    QIcon m_icon;
    bool m_hidden = true;
    bool m_removed = true;
    std::vector<QIcon> m_frames;
    int m_currentFrame = 0;
    QIcon m_savedIcon;
    QTimer m_animationTimer;
    QElapsedTimer m_animationStart;
    int m_animationDurationSeconds = -1;  // no limit
    int m_defaultCommand = 0;  // 0: none
    QAction* m_title = nullptr;  // the title strip, made once
};

}  // namespace plenk
