#include "shell/widgets/browser/CExplorer1.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "shell/widgets/browser/ApplicationWebProxy.h"
#include "shell/widgets/browser/BrowserPage.h"

#include <QAuthenticator>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <algorithm>

namespace plenk {
namespace {
const char kUnit[] = "CExplorer1";

// What the window shows while its page waits for the proxy password.
const char kWaitingForProxyPassword[] =
    "This page waits for the proxy password: the desktop keyring has not given it yet. Unlock the keyring if it "
    "asks for it.\n\nThe page loads by itself once the password is read.";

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
    ShowWaitNotice(false);
    LoadOnceProxyPasswordRead();
}

// A proxy password that the settings' load could not have is read before the
// load starts, without waiting on the window's thread. The page never goes
// to the proxy without it: once a proxy challenge is answered with an empty
// password, or left unanswered, the engine does not ask us again for that
// proxy, not even for a later load, and retries on its own until it gives
// up. The read ends within the program's bounded wait; without the password
// the window says why instead of staying blank, reads it again after a pause
// that grows, and loads the page by itself once it has it.
void CExplorer1::LoadOnceProxyPasswordRead()
{
    const bool reading = ReadWebProxyPasswordAgain([view = QPointer(this), navigation = m_navigations](bool read) {
        // A navigation begun meanwhile has a read of its own.
        if (!view || view->m_navigations != navigation) return;
        if (read) return view->LoadWithProxyPassword();
        WriteLogInfo(
            "A web window says that its page waits for the proxy password: the desktop keyring has not "
            "given it yet; it is read again, and the page loaded once it is read",
            PLENK_LOCATION(kUnit));
        view->ShowWaitNotice(true);
        view->ReadProxyPasswordLater();
    });
    if (!reading) load(m_request);
}

void CExplorer1::ReadProxyPasswordLater()
{
    QTimer::singleShot(m_proxyPasswordPause, this, [view = QPointer(this), navigation = m_navigations] {
        if (!view || view->m_navigations != navigation) return;
        const bool reading = ReadWebProxyPasswordAgain([view, navigation](bool read) {
            if (!view || view->m_navigations != navigation) return;
            if (read) return view->LoadWithProxyPassword();
            view->ReadProxyPasswordLater();
        });
        // None owed any more: another read had it meanwhile.
        if (!reading) view->LoadWithProxyPassword();
    });
    // A window left open does not ask in a loop.
    m_proxyPasswordPause = std::min(m_proxyPasswordPause * 2, kLongestProxyPasswordPause);
}

// A label over the page rather than a page of its own: the page's history
// stays as the program made it (a page may close its window by itself only
// while it is the window's one page).
void CExplorer1::ShowWaitNotice(bool show)
{
    if (!show) {
        if (m_waitNotice) m_waitNotice->hide();
        return;
    }
    if (!m_waitNotice) {
        m_waitNotice = new QLabel(QString::fromUtf8(kWaitingForProxyPassword), this);
        m_waitNotice->setWordWrap(true);
        m_waitNotice->setAlignment(Qt::AlignCenter);
        m_waitNotice->setMargin(24);
        m_waitNotice->setAutoFillBackground(true);
    }
    m_waitNotice->setGeometry(rect());
    m_waitNotice->raise();
    m_waitNotice->show();
}

void CExplorer1::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    if (m_waitNotice) m_waitNotice->setGeometry(rect());
}

void CExplorer1::LoadWithProxyPassword()
{
    ShowWaitNotice(false);
    // The engine's proxy carries the password from now on, as the program's own requests do.
    ApplyWebProxy(GetConnectionSettings());
    load(m_request);
}

}  // namespace plenk
