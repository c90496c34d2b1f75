/*
 * Declares a log-in page that holds its browser window through a guarded pointer, from which
 * IsOpen and Window answer directly.
 */
#pragma once
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/browser/CLoginDlg.h"

#include <QPointer>

namespace plenk {

// The log-in page in its own browser window.
class BrowserLoginPage final : public LoginPage {
public:
    ~BrowserLoginPage() override;

    void Open(const LoginRequest& request, bool show) override;
    bool IsOpen() const override { return m_window != nullptr; }
    bool HasClosed() const override;
    bool WasDismissed() const override;
    void Destroy() override;

    CLoginDlg* Window() const { return m_window; }

private:
    // Becomes null by itself when the window is deleted elsewhere, so test it before each use.
    QPointer<CLoginDlg> m_window;
    bool m_shown = false;
};

}  // namespace plenk
