#include "shell/widgets/browser/CExplorer1.h"

#include "core/settings/ConnectionSettings.h"
#include "shell/widgets/browser/ApplicationWebProxy.h"
#include "shell/widgets/browser/BrowserPage.h"

#include <QAuthenticator>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <algorithm>

namespace plenk {
namespace {
// The proxy changes the engine (one for all views) has seen a load start after.
int g_proxyChangesSeen = 0;
}  // namespace

CExplorer1::CExplorer1(QWidget* parent) : QWebEngineView(parent), m_page(new BrowserPage(*this))
{
    setPage(m_page);
    // The page loads through the proxy the program's own HTTP uses.
    ApplyWebProxy(GetConnectionSettings());
    connect(page(), &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                // Once per navigation: refused credentials are not sent again and again.
                if (m_proxyAnswered) return;
                m_proxyAnswered = AnswerWebProxyAuthentication(GetConnectionSettings(), proxyHost, authenticator);
            });
    connect(page(), &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_closed) return;
        m_closed = true;
        emit Closed();
    });
    connect(this, &QWebEngineView::loadStarted, this, [this] {
        m_proxyMayBeStale = WebProxyChanges() != g_proxyChangesSeen;
        g_proxyChangesSeen = WebProxyChanges();
    });
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // The failed load has made the engine read the new proxy: once more.
        if (!ok && m_proxyMayBeStale) {
            m_proxyMayBeStale = false;
            m_proxyAnswered = false;
            reload();
            return;
        }
        ++m_loadsFinished;
    });
}

void CExplorer1::CloseDialogs() { m_page->CloseDialogs(); }

void CExplorer1::Navigate(const std::string& address)
{
    Load(QWebEngineHttpRequest(QUrl(QString::fromStdString(address))));
}

void CExplorer1::NavigatePost(const std::string& address,
                              const std::vector<std::pair<std::string, std::string>>& fields)
{
    QUrlQuery form;
    for (const auto& [key, value] : fields)
        form.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(key))),
                          QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(value))));
    QWebEngineHttpRequest request(QUrl(QString::fromStdString(address)), QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setPostData(form.query(QUrl::FullyEncoded).toLatin1());
    Load(request);
}

void CExplorer1::Load(const QWebEngineHttpRequest& request)
{
    m_closed = false;
    m_proxyAnswered = false;
    m_request = request;
    ++m_navigations;
    m_proxyPasswordPause = kFirstProxyPasswordPause;
    LoadOnceProxyPasswordRead();
}

// A proxy password that the settings' load could not have is read before the
// load starts, without waiting on the window's thread: a proxy challenge
// answered with an empty password, or left unanswered, is not asked of us
// again; the engine retries it on its own until it gives up.
void CExplorer1::LoadOnceProxyPasswordRead()
{
    const bool reading = ReadWebProxyPasswordAgain([view = QPointer(this), navigation = m_navigations](bool read) {
        // A navigation begun meanwhile has a read of its own.
        if (!view || view->m_navigations != navigation) return;
        if (read) {
            // The engine's proxy carries the password from now on, as the program's own requests do.
            ApplyWebProxy(GetConnectionSettings());
            view->load(view->m_request);
            return;
        }
        // Still not read (the bus still silent): asked again after a pause
        // that grows, so that a window left open does not ask in a loop.
        QTimer::singleShot(view->m_proxyPasswordPause, view, [view, navigation] {
            if (view && view->m_navigations == navigation) view->LoadOnceProxyPasswordRead();
        });
        view->m_proxyPasswordPause = std::min(view->m_proxyPasswordPause * 2, kLongestProxyPasswordPause);
    });
    if (!reading) load(m_request);
}

}  // namespace plenk
