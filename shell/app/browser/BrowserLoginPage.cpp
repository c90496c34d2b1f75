#include "shell/app/browser/BrowserLoginPage.h"

#include "shell/app/browser/CLoginDlg.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/browser/CExplorer1.h"

#include <QGuiApplication>
#include <QScreen>

namespace plenk {

BrowserLoginPage::~BrowserLoginPage() { Destroy(); }

void BrowserLoginPage::Open(const LoginRequest& request, bool show)
{
    if (!m_window) {
        m_window = new CLoginDlg();
        NoteMadeNow(*m_window);
    }
    if (request.post.empty())
        m_window->Browser()->Navigate(request.address);
    else
        m_window->Browser()->NavigatePost(request.address, request.post);
    if (!show) return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_shown = true;
}

bool BrowserLoginPage::HasClosed() const { return m_window && m_window->Browser()->HasClosed(); }

bool BrowserLoginPage::WasDismissed() const
{
    // Shown once, now hidden by its caption, and the page still open.
    return m_window && m_shown && !m_window->isVisible() && !HasClosed();
}

void BrowserLoginPage::Destroy()
{
    if (m_window) {
        m_window->hide();
        // A dialog of its page (alert, file chooser) runs a loop with the
        // window beneath it: it is closed, and the window goes once it has returned.
        m_window->Browser()->CloseDialogs();
        DeleteLaterOutsideNestedLoops(m_window.data());
    }
    m_window = nullptr;
    m_shown = false;
}

}  // namespace plenk
