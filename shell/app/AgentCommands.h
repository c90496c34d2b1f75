#pragma once

namespace plenk {

struct AgentSettings;
class CPlenkAgentDlg;
class SessionController;
class SessionView;

// The tray's commands, the bar's help and web-site buttons and the messages
// of a second process: each runs on the main window, its session or the
// desktop. While the log-off's clean-up runs, the tray waits.
class AgentCommands final {
public:
    AgentCommands(CPlenkAgentDlg& window, SessionView& view, SessionController& session, AgentSettings& settings);
    AgentCommands(const AgentCommands&) = delete;
    AgentCommands& operator=(const AgentCommands&) = delete;

    void OnTrayCommand(int commandId);
    void HandleMessage(unsigned message);
    void OnAbout();
    // The preferences dialog; a second call while it is open brings the window forward.
    void OnPreferences();
    void OnHelp();
    void OnWebSiteButton();
    // "Check For Updates": the service's answer comes on a worker, then the question.
    void OnCheckForUpdates();

private:
    CPlenkAgentDlg& m_window;
    SessionView& m_view;
    SessionController& m_session;
    AgentSettings& m_settings;
    bool m_preferencesOpen = false;
    bool m_checkingForUpdates = false;  // a repeated command asks nothing more meanwhile
};

}  // namespace plenk
