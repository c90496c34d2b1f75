/*
 * Puts the program's icon in the system tray, keeps its pop-up menu and turns menu picks and
 * double-clicks into Command signals. Create comes first, since it loads the menu that the text,
 * default and web-site calls work on; before it they do nothing. Entries are found by the command
 * number stored in their action, so their place and text may change. The session states and the
 * animation timer both go through SetIcon, which updates the kept icon and the shown one together.
 */
#include "shell/widgets/CSystemTray.h"

#include "core/log/Log.h"
#include "shell/widgets/PostQueued.h"
#include "shell/widgets/SkinColors.h"
#include "shell/widgets/SkinImages.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QThread>
#include <QWidgetAction>

namespace plenk {

namespace {
struct MenuEntry {
    int command;  // 0: separator
    const char* text;
    int image;
};

// The pop-up as loaded, below its title.
constexpr MenuEntry kTrayMenu[] = {
    {CSystemTray::kCmdUser, "User:", 134},
    {CSystemTray::kCmdAbout, "About PLENK", 135},
    {CSystemTray::kCmdCheckForUpdates, "Check For Updates", 135},
    {0, nullptr, 0},
    {CSystemTray::kCmdPreferences, "Preferences", 137},
    {CSystemTray::kCmdLogIn, "Log In", 138},
    {0, nullptr, 0},
    {CSystemTray::kCmdCheckForDownloads, "Check For Downloads", 270},
    {CSystemTray::kCmdOpenAudioFolder, "Open Audio Download Folder", 271},
    {CSystemTray::kCmdOpenVideoFolder, "Open Video Download Folder", 271},
    {0, nullptr, 0},
    {CSystemTray::kCmdOpenManager, "Open Manager", 336},
    {CSystemTray::kCmdOpenWebSite, "Open WebSite", 404},
    {0, nullptr, 0},
    {CSystemTray::kCmdExit, "Exit", 142},
};
constexpr int kLogInImage = 138;
constexpr int kLogOffImage = 139;
constexpr int kWebSiteImage = 404;
constexpr const char* kTitle = "PLENK Manager";
constexpr const char* kFirstBalloon = "Click on PLENK icon to start";

// Cut to a number of characters without splitting a surrogate pair.
QString Cut(const QString& text, int length)
{
    if (text.size() <= length) return text;
    // size() counts UTF-16 units, and some characters take two. With a length of 127, a first half
    // at index 126 would lose its second half at 127, so 126 units are kept. The length must be at
    // least 1.
    if (text.at(length - 1).isHighSurrogate()) --length;
    return text.left(length);
}
}  // namespace

CSystemTray::CSystemTray(QObject* parent) : QObject(parent)
{
    m_animationTimer.setInterval(kAnimationPeriodMs);
    connect(&m_animationTimer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CSystemTray::~CSystemTray()
{
    m_animationTimer.stop();
    RemoveIcon();
}

bool CSystemTray::OnOwnerThread() const { return QThread::currentThread() == thread(); }

bool CSystemTray::Create(const std::string& tip, const QIcon& icon, const std::string& balloonTitle)
{
    m_tip = Cut(QString::fromStdString(tip), kMaxTipLength);
    m_icon = icon;
    // The tip, icon and menu are set before the tray check, so the menu calls work on a desktop
    // without a tray too.
    LoadMenu();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Nothing to add the icon to: keep the state, show nothing, carry on.
        WriteLogInfo("No system tray on this desktop; the tray icon is not shown", PLENK_LOCATION("CSystemTray"));
        // Not a failure for the caller; HasSystemTray tells this case apart.
        return true;
    }
    m_trayIcon = new QSystemTrayIcon(icon, this);
    m_trayIcon->setToolTip(m_tip);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &CSystemTray::OnTrayNotification);
    m_trayIcon->show();
    const bool added = m_trayIcon->isVisible();
    m_hidden = m_removed = !added;
    if (added && QSystemTrayIcon::supportsMessages()) {
        m_trayIcon->showMessage(Cut(QString::fromStdString(balloonTitle), kMaxBalloonTitleLength),
                                QString::fromLatin1(kFirstBalloon), QSystemTrayIcon::Information, kBalloonTimeoutMs);
    }
    return added;
}

// Hides the icon once. Later calls, and a call with no tray, find m_removed already true and
// change nothing, so the result is true in each case.
bool CSystemTray::RemoveIcon()
{
    if (!m_removed) {
        if (m_trayIcon) m_trayIcon->hide();
        m_hidden = m_removed = true;
    }
    return m_removed;
}

bool CSystemTray::SetIcon(const QIcon& icon)
{
    if (icon.isNull()) return false;
    m_icon = icon;
    // A hidden icon takes it too, so that it shows the latest one whenever
    // the tray shows it.
    if (m_trayIcon) m_trayIcon->setIcon(icon);
    return true;
}

bool CSystemTray::SetIconResource(int resourceId)
{
    if (resourceId == 0) return false;
    return SetIcon(SkinIcon(resourceId));
}

// Loads all frames or none: one missing image empties the list, and StepAnimation then leaves the
// icon as it is.
bool CSystemTray::SetIconList()
{
    m_frames.clear();
    for (int i = 0; i < skin::kTrayFrameCount; ++i) {
        QIcon frame = SkinIcon(skin::kTrayFrameFirst + i);
        if (frame.isNull()) {
            m_frames.clear();
            return false;
        }
        m_frames.push_back(frame);
    }
    return true;
}

bool CSystemTray::SetTooltipText(const std::string& text)
{
    if (!OnOwnerThread()) {
        // The text is copied into the queued call, as the caller's string may be gone when it
        // runs. True then means handed over, not yet shown.
        PostQueued(this, [this, text] { SetTooltipText(text); });
        return true;
    }
    m_tip = Cut(QString::fromStdString(text), kMaxTipLength);
    if (m_trayIcon) m_trayIcon->setToolTip(m_tip);
    return true;
}

bool CSystemTray::Animate()
{
    if (!OnOwnerThread()) {
        PostQueued(this, [this] { Animate(); });
        return true;
    }
    // Stops a running animation first. That puts the still icon back into m_icon, so that the icon
    // saved below is not a frame of the earlier run.
    StopAnimation();
    m_currentFrame = 0;
    m_animationStart.start();
    m_animationDurationSeconds = -1;
    m_savedIcon = m_icon;
    m_animationTimer.start();
    return m_animationTimer.isActive();
}

// Animate starts at 0 and each tick moves on before showing, so with 3 frames the order is 1, 2,
// 0, 1. The empty check also keeps the modulo from dividing by zero.
void CSystemTray::StepAnimation()
{
    if (m_frames.empty()) return;
    m_currentFrame = (m_currentFrame + 1) % static_cast<int>(m_frames.size());
    SetIcon(m_frames[static_cast<std::size_t>(m_currentFrame)]);
}

void CSystemTray::StopAnimation()
{
    if (!OnOwnerThread()) {
        PostQueued(this, [this] { StopAnimation(); });
        return;
    }
    m_animationTimer.stop();
    // The saved icon is null when no animation ran, and it is cleared after use. A second stop
    // thus leaves the current icon alone instead of bringing back an old one.
    if (!m_savedIcon.isNull()) SetIcon(m_savedIcon);
    m_savedIcon = QIcon();
}

void CSystemTray::RestoreLoggedIn()
{
    // The stop comes first because it sets the icon saved by Animate, which would otherwise
    // replace the logged-in one.
    StopAnimation();
    SetIconResource(skin::kTrayLoggedIn);
    SetTooltipText("PLENK Manager - Logged In");
}

// Does not put the web-site entry back after ShowLoggedOff has removed it; InsertWebSiteItem does
// that.
void CSystemTray::ShowLoggedIn(const std::string& name)
{
    SetMenuItemText("User: " + name, kCmdUser);
    SetMenuItemText("Log Off", kCmdLogIn);
    BuildTrayMenu();
    SetIconResource(skin::kTrayLoggedIn);
    SetTooltipText("PLENK Manager - Logged In");
}

void CSystemTray::ShowLoggedOff()
{
    RemoveWebSiteItem();
    SetMenuItemText("User:", kCmdUser);
    SetMenuItemText("Log In", kCmdLogIn);
    SetMenuDefaultItem(kCmdLogIn);
    BuildTrayMenu();
    SetIcon(SkinIcon(skin::kMainIcon));
    SetTooltipText("PLENK Manager - Logged Off");
}

void CSystemTray::ShowLoggingIn()
{
    SetMenuItemText("Logging In...", kCmdLogIn);
    BuildTrayMenu();
    SetTooltipText("PLENK Manager - Logging In");
}

void CSystemTray::OnTimer()
{
    const bool limited = m_animationDurationSeconds > 0;
    if (limited && m_animationStart.elapsed() / 1000 > m_animationDurationSeconds) {
        StopAnimation();
    } else {
        StepAnimation();
    }
}

void CSystemTray::LoadMenu()
{
    // A menu loaded earlier is deleted here with its actions, title strip and signal connection.
    // That is why m_title is reset below: a stale pointer would keep BuildTrayMenu from making a
    // new strip.
    m_menu = std::make_unique<QMenu>();
    for (const MenuEntry& entry : kTrayMenu) {
        if (entry.command == 0) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(QString::fromLatin1(entry.text));
        action->setData(entry.command);
    }
    connect(m_menu.get(), &QMenu::triggered, this, [this](QAction* action) {
        if (const int command = action->data().toInt()) emit Command(command);
    });
    m_title = nullptr;
    m_defaultCommand = 0;
}

std::string CSystemTray::CommandText(int commandId) const
{
    const QAction* action = FindCommand(commandId);
    return action ? action->text().toStdString() : std::string();
}

QAction* CSystemTray::FindCommand(int commandId) const
{
    if (!m_menu) return nullptr;
    for (QAction* action : m_menu->actions()) {
        if (action->data().toInt() == commandId) return action;
    }
    return nullptr;
}

bool CSystemTray::BuildTrayMenu()
{
    if (!m_menu) return false;
    if (m_title == nullptr) {
        // The title strip: white text on two shades of blue.
        auto* title = new QLabel(QString::fromLatin1(kTitle));
        title->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; padding: 4px 8px;"
                                            " background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                                            " stop:0 %2, stop:1 %3); }")
                                 .arg(ColorFromColorRef(0xFFFFFF).name(), ColorFromColorRef(0x5D380F).name(),
                                      ColorFromColorRef(0xEBE3C5).name()));
        auto* titleAction = new QWidgetAction(m_menu.get());
        // The action takes ownership of the label, and the menu owns the action.
        titleAction->setDefaultWidget(title);
        titleAction->setEnabled(false);
        const QList<QAction*> actions = m_menu->actions();
        m_menu->insertAction(actions.isEmpty() ? nullptr : actions.first(), titleAction);
        m_title = titleAction;
    }
    for (const MenuEntry& entry : kTrayMenu) {
        if (QAction* action = FindCommand(entry.command)) action->setIcon(SkinBitmap(entry.image));
    }
    return true;
}

bool CSystemTray::SetMenuDefaultItem(int commandId)
{
    if (FindCommand(commandId) == nullptr) return false;
    m_defaultCommand = commandId;
    ApplyDefaultItem();
    return true;
}

// Looks the default up again by its number, as the action may have been deleted or made anew
// since. With the web-site entry as default, removing it leaves no entry bold; once it is inserted
// again, the next click restores it.
void CSystemTray::ApplyDefaultItem()
{
    if (m_menu) m_menu->setDefaultAction(FindCommand(m_defaultCommand));
}

bool CSystemTray::RemoveWebSiteItem()
{
    QAction* action = FindCommand(kCmdOpenWebSite);
    if (action == nullptr) return false;
    m_menu->removeAction(action);
    delete action;
    return true;
}

void CSystemTray::InsertWebSiteItem()
{
    if (!m_menu) return;
    QAction* action = FindCommand(kCmdOpenWebSite);
    if (action == nullptr) {
        // Right below "Open Manager", where the loaded menu has it.
        QAction* before = nullptr;
        const QList<QAction*> actions = m_menu->actions();
        const qsizetype manager = actions.indexOf(FindCommand(kCmdOpenManager));
        // The new entry goes before the one that follows "Open Manager". If "Open Manager" is
        // missing or last, the pointer stays null and insertAction appends at the end.
        if (manager >= 0 && manager + 1 < actions.size()) before = actions.at(manager + 1);
        action = new QAction(m_menu.get());
        action->setData(static_cast<int>(kCmdOpenWebSite));
        m_menu->insertAction(before, action);
    }
    action->setText(QStringLiteral("Open PLENK WebSite"));
    action->setIcon(SkinBitmap(kWebSiteImage));
}

// "Log In", "Logging In..." and "Log Off" are texts of the one entry with kCmdLogIn, so all three
// emit the same command; CommandText tells which one is showing.
bool CSystemTray::SetMenuItemText(const std::string& text, int commandId)
{
    QAction* action = FindCommand(commandId);
    if (action == nullptr) return false;
    action->setText(QString::fromStdString(text));
    if (commandId == kCmdLogIn) {
        action->setIcon(SkinBitmap(text == "Log Off" ? kLogOffImage : kLogInImage));
    }
    return true;
}

void CSystemTray::OnTrayNotification(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::Context:
            emit Activity();
            if (m_menu) {
                ApplyDefaultItem();
                // popup returns at once, so this handler does not hold up the event loop while the
                // menu is open.
                m_menu->popup(QCursor::pos());
            }
            break;
        case QSystemTrayIcon::DoubleClick: {
            // The first click of the pair opened the menu; the pair means the default command.
            emit Activity();
            if (!m_menu) break;
            m_menu->hide();
            if (FindCommand(m_defaultCommand) != nullptr) emit Command(m_defaultCommand);
            break;
        }
        default:
            break;
    }
}

}  // namespace plenk
