#include "shell/app/CPlenkAgentApp.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/webservices/WebServices.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/InstanceChannel.h"
#include "shell/app/browser/CWebPageDlg.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/LinkVerbs.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <cstdio>

namespace plenk {

CPlenkAgentApp::CPlenkAgentApp() = default;

CPlenkAgentApp::~CPlenkAgentApp()
{
    if (qApp) qApp->removeEventFilter(this);
}

bool CPlenkAgentApp::InitInstance(int argc, const char* const* argv)
{
    std::string folder;
    std::string error;
    if (!PrepareRuntimeFolder(folder, error)) {
        // Not a second instance: say what keeps the program from starting.
        WriteLogError("PLENK Manager: no private runtime folder: " + error, PLENK_LOCATION("CPlenkAgentApp"));
        ShowPlenkMessageBox("PLENK Manager cannot start: " + error + ".", kButtonsOk, kIconError);
        return false;
    }
    m_socketPath = folder + "/" + kInstanceName;
    if (!m_mutex.TryCreate(folder + "/" + kInstanceName + ".lock")) {
        // Another instance runs (or the lock cannot be had: treated the same).
        const LinkVerb verb = FindLinkVerb(JoinCommandLine(argc, argv));
        if (verb != LinkVerb::None) {
            ForwardVerb(verb);
            return false;
        }
        ShowPlenkMessageBox("This application is already running.", kButtonsOk, kIconInformation);
        return false;
    }

    qApp->installEventFilter(this);
    qApp->setQuitOnLastWindowClosed(false);
    CPlenkMessageBoxDlg::SetWebPageOpener(&OpenServicePage);
    m_mainWindow = std::make_unique<CPlenkAgentDlg>(m_clock, m_login, m_configuration);
    connect(m_mainWindow.get(), &CPlenkAgentDlg::Ended, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_server = std::make_unique<InstanceServer>(m_socketPath, [this](unsigned message) {
        if (m_mainWindow) m_mainWindow->HandleMessage(message);
    });
    // Listening already, so that a second process started meanwhile finds
    // the program, but answered only once the window can carry its verb out.
    m_server->SetTakesVerbs([this] { return m_mainWindow && m_mainWindow->CanTakeVerbs(); });
    if (!m_server->Listen())
        WriteLogError("PLENK Manager: the instance socket could not be opened", PLENK_LOCATION("CPlenkAgentApp"));
    // A start-up that ended at once (no home folder) has said why.
    return m_mainWindow->Create() || !m_mainWindow->IsEnded();
}

namespace {

// Whether the windows of this process are seen by a person: not under a
// platform that draws into memory only (no display).
bool ShowsWindowsToAPerson()
{
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
           !platform.startsWith(QLatin1String("minimal"));
}

}  // namespace

void CPlenkAgentApp::ForwardVerb(LinkVerb verb)
{
    const VerbDelivery delivery = SendVerbToRunningInstance(m_socketPath, verb);
    if (delivery == VerbDelivery::Taken) return;
    const std::string why = delivery == VerbDelivery::NoInstance
                                ? "no running PLENK Manager listens on " + m_socketPath
                                : "the running PLENK Manager did not answer on " + m_socketPath;
    std::fprintf(stderr, "PLENK Manager: \"%s\" was not passed on: %s.\n", LinkVerbText(verb).c_str(), why.c_str());
    m_exitCode = 1;
    // A link clicked in a browser has no terminal: where a person sees this
    // process's windows, a box says it too.
    if (!ShowsWindowsToAPerson()) return;
    const char* text = delivery == VerbDelivery::NoInstance
                           ? "PLENK Manager is not running: the link was not passed on. Start PLENK Manager, "
                             "then click the link again."
                           : "PLENK Manager did not answer: the link was not passed on. Click the link again once "
                             "PLENK Manager has started.";
    ShowPlenkMessageBox(text, kButtonsOk, kIconError);
}

bool CPlenkAgentApp::eventFilter(QObject* watched, QEvent* event)
{
    // A left or right click anywhere in the program starts the idle count again.
    if (event->type() == QEvent::MouseButtonPress) {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton || button == Qt::RightButton) m_clock.ResetIdle();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace plenk
