#pragma once
#include "shell/app/browser/BrowserLoginPage.h"
#include "shell/app/logic/InstanceMutex.h"
#include "shell/app/logic/LinkVerbs.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/logic/SessionRules.h"

#include <QObject>
#include <memory>
#include <string>

namespace plenk {

class CPlenkAgentDlg;
class InstanceServer;

// The application object: decides whether this process is the user's first
// PLENKAPP, forwards a link verb otherwise, owns the idle count that every
// mouse click resets, and the main window.
class CPlenkAgentApp final : public QObject {
    Q_OBJECT
public:
    CPlenkAgentApp();
    ~CPlenkAgentApp() override;

    // True: the first instance, with its main window created; the event loop
    // should run. False: the process ends now (the verb was forwarded, or the
    // user was told that the program runs already), with `ExitCode`.
    bool InitInstance(int argc, const char* const* argv);
    // 0, or 1 when a verb did not reach the running program.
    int ExitCode() const { return m_exitCode; }

    CPlenkAgentDlg* MainWindow() const { return m_mainWindow.get(); }
    SessionClock& Clock() { return m_clock; }
    const std::string& SocketPath() const { return m_socketPath; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ForwardVerb(LinkVerb verb);

    Mutex m_mutex;
    SessionClock m_clock;
    BrowserLoginPage m_login;
    WorkerConfigurationReader m_configuration;
    std::string m_socketPath;
    int m_exitCode = 0;
    std::unique_ptr<InstanceServer> m_server;
    std::unique_ptr<CPlenkAgentDlg> m_mainWindow;
};

}  // namespace plenk
