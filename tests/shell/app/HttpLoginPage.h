#pragma once
#include "core/webservices/WebServiceFrame.h"
#include "shell/app/logic/SessionLogin.h"
#include "tests/support/LocalService.h"

namespace plenk::test {

// Stands in for the browser where a test is about the session, not the page:
// it fetches the log-in page as the browser would (a GET, or the POST of an
// automatic log-in) and "closes" at once, as the service's page does after
// a sign-in.
class HttpLoginPage final : public LoginPage {
public:
    void Open(const LoginRequest& request, bool show) override
    {
        m_open = true;
        m_shown = show;
        m_last = request;
        ++m_openings;
        if (request.post.empty()) {
            HttpGet(request.address);
        } else {
            FormFields form;
            for (const auto& [key, value] : request.post) form.Add(key, value);
            HttpPost(request.address, form.Encoded());
        }
    }
    bool IsOpen() const override { return m_open; }
    bool HasClosed() const override { return m_open && m_closesItself; }
    bool WasDismissed() const override { return m_open && m_dismissed; }
    void Destroy() override
    {
        m_open = false;
        m_dismissed = false;
    }

    // A page that stays open until the user closes its window.
    void SetClosesItself(bool closes) { m_closesItself = closes; }
    void Dismiss() { m_dismissed = true; }

    int Openings() const { return m_openings; }
    bool Shown() const { return m_shown; }
    const LoginRequest& Last() const { return m_last; }

private:
    bool m_open = false;
    bool m_shown = false;
    bool m_closesItself = true;
    bool m_dismissed = false;
    int m_openings = 0;
    LoginRequest m_last;
};

}  // namespace plenk::test
