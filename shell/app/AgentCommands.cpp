/*
 * Turns the tray's command numbers, a second process's messages and the bar's buttons into calls
 * on the main window, the session or the desktop. OnTrayCommand and HandleMessage dispatch;
 * session work goes to SessionController, while the dialogs, the browser calls and the update
 * check are handled here. The methods share one AgentSettings, which accepting the preferences
 * dialog reloads in place, so later commands see the new values.
 */
#include "shell/app/AgentCommands.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/util/AgentVersion.h"
#include "core/webservices/WebServices.h"
#include "preferences/pages/CPreferenceDlg.h"
#include "shell/app/CAboutDlg.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/DesktopOpen.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/SessionController.h"
#include "shell/app/logic/UpdateOffer.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/MessageBoxKinds.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/browser/ApplicationWebProxy.h"

#include <memory>

namespace plenk {

namespace {
constexpr char kUnit[] = "CPlenkAgentDlg";
}

AgentCommands::AgentCommands(CPlenkAgentDlg& window, SessionView& view, SessionController& session,
                             AgentSettings& settings)
    : m_window(window), m_view(view), m_session(session), m_settings(settings)
{
}

void AgentCommands::OnTrayCommand(int commandId)
{
    // Tested once for all the cases below; the command is dropped, not queued for later.
    if (m_session.IsEnding()) return;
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
            m_session.OnLogInOff();
            break;
        case CSystemTray::kCmdCheckForDownloads:
            m_session.OnCheckForDownloads();
            break;
        case CSystemTray::kCmdOpenAudioFolder:
            OpenDownloadFolder(m_settings.audio_download_folder, m_settings.home_folder);
            break;
        case CSystemTray::kCmdOpenVideoFolder:
            OpenDownloadFolder(m_settings.video_download_folder, m_settings.home_folder);
            break;
        case CSystemTray::kCmdOpenManager:
            m_session.OnOpenManager();
            break;
        case CSystemTray::kCmdOpenWebSite:
            m_session.OnOpenWebSite();
            break;
        case CSystemTray::kCmdExit:
            m_session.OnExit();
            break;
        default:
            break;
    }
}

// Preferences and downloads take the same paths as from the tray, so the open-dialog guard in
// OnPreferences covers both; a code that matches none of the tests is ignored.
void AgentCommands::HandleMessage(unsigned message)
{
    if (message == WM_CHECK_FOR_DOWNLOADS) m_session.OnCheckForDownloads();
    if (message == WM_SESSION_SUPERSEDED) m_session.OnSessionSuperseded();
    if (message == WM_OPEN_PREFERENCES) OnPreferences();
}

void AgentCommands::OnAbout()
{
    CAboutDlg about(&m_window);
    // The box works on copies taken now, for its texts and for the log upload, so they have to be
    // set before ExecDialog.
    about.m_homeFolder = m_settings.home_folder;
    about.m_loggedIn = m_session.IsLoggedIn();
    about.m_agentToken = m_settings.agent_token;
    about.m_contactInfoXml = m_settings.contact_info_xml;
    ExecDialog(about);
}

void AgentCommands::OnPreferences()
{
    // A repeat can arrive while DoModal below is still running, as a modal dialog keeps handling
    // events; the flag stops a second dialog from being stacked on the first.
    if (m_preferencesOpen) {
        m_window.raise();
        m_window.activateWindow();
        return;
    }
    m_preferencesOpen = true;
    CPreferenceDlg preferences(&m_window);
    preferences.SetHomeFolder(m_settings.home_folder);
    if (preferences.DoModal() == QDialog::Accepted) {
        // A session keeps what its configuration reply set (the CDN host among them).
        const bool loaded = m_session.IsLoggedIn() ? ReloadAgentSettingsInSession(m_settings, m_session.Configuration())
                                                   : LoadAgentSettings(m_settings);
        if (!loaded) {
            WriteLogFatal("Error updating the preferences.", PLENK_LOCATION(kUnit));
            m_view.Ask("Error updating the preferences.\nPlease restart the PLENK Manager.", kButtonsOk, kIconError);
        }
        ApplyWebProxy(GetConnectionSettings());
        if (preferences.ConnectionChanged() && m_session.IsLoggedIn())
            m_view.Ask("The connection configuration has been changed.\nThe changes will be made when you re-login.",
                       kButtonsOk, kIconInformation);
        m_window.DistributeSettings();
        // Without a session the new connection is used at once by loading the log-in page again;
        // with one, the message above puts it off until the next log-in.
        if (preferences.ConnectionChanged() && !m_session.IsLoggedIn()) m_session.RenavigateLogin();
    }
    m_preferencesOpen = false;
}

void AgentCommands::OnHelp()
{
    // A result of 1 counts as opened; any other value leads to the message with the support
    // contacts.
    if (OpenPlenkWebBrowser(3, m_settings, -1, m_session.Configuration().helpUrl, m_settings.contact_list_id) != 1)
        m_view.Ask("An Error occured when trying to open the PLENK Help page. Please contact Support at " +
                       m_settings.support_text_north_america + " in North America or " +
                       m_settings.support_text_europe + " in Europe.",
                   kButtonsOk, kIconError);
}

void AgentCommands::OnCheckForUpdates()
{
    if (m_checkingForUpdates) return;
    m_checkingForUpdates = true;
    // Shared by the worker, which writes it, and the completion, which reads it: this method may
    // have returned by then, and a local int would be gone.
    auto answer = std::make_shared<int>(0);
    // The token is copied into the worker's lambda, so the worker does not read m_settings while a
    // preferences reload may be changing it.
    m_view.RunInBackground([answer, token = m_settings.agent_token] { *answer = CheckForUpdates(token, kAgentVersion); },
                           [this, answer] {
                               // Cleared before the ending test, so a dropped answer does not
                               // block later checks.
                               m_checkingForUpdates = false;
                               // An ending that came meanwhile has no room for the question.
                               if (!m_session.IsEnding()) AnswerUpdateCheckOnRequest(m_settings, m_view, *answer);
                           });
}

void AgentCommands::OnWebSiteButton() { OpenPlenkWebBrowser(0, m_settings, -1, {}, m_settings.contact_list_id); }

}  // namespace plenk
