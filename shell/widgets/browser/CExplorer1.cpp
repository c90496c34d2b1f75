#include "shell/widgets/browser/CExplorer1.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingKeys.h"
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
QString WaitText(const std::string& cause)
{
    return QString::fromStdString("This page waits for the proxy password: " + cause +
                                  ".\n\nThe page loads by itself once the password is read.");
}

const SettingKey& ProxyPasswordKey() { return SettingKeyOf(&AgentSettings::proxy_pwd); }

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
    m_requestLoaded = false;
    m_ownReadScheduled = false;
    m_waitCause.clear();
    m_toldOfProxyPassword.reset();
    ShowWaitNotice({});
    LoadOnceProxyPasswordRead();
}

// A proxy password that the settings' load could not have is read before the
// load starts, without waiting on the window's thread. While an answer may
// still bring it, the page does not go to the proxy without it: once a proxy
// challenge is answered with an empty password, or left unanswered, the
// engine does not ask us again for that proxy, not even for a later load,
// and retries on its own until it gives up. The read ends within the
// program's bounded wait; without the password the window says why instead
// of staying blank, is told when a read gives it, and loads the page then.
void CExplorer1::LoadOnceProxyPasswordRead()
{
    const bool reading = ReadWebProxyPasswordAgain(FollowForThisNavigation());
    if (!reading) {
        m_requestLoaded = true;
        load(m_request);
    }
}

std::function<void(const PasswordOutlook&)> CExplorer1::FollowForThisNavigation()
{
    // A navigation begun meanwhile has a read of its own.
    return [view = QPointer(this), navigation = m_navigations](const PasswordOutlook& outlook) {
        if (view && view->m_navigations == navigation) view->FollowProxyPassword(outlook);
    };
}

void CExplorer1::FollowProxyPassword(const PasswordOutlook& outlook)
{
    // A read and a tell may both answer: the page goes out once.
    if (m_requestLoaded) return;
    switch (outlook.kind) {
        case PasswordOutlook::Kind::Had:
            return LoadWithProxyPassword();
        case PasswordOutlook::Kind::NoneCanCome:
            // Nobody can give it: the page goes as the program's own requests do.
            WriteLogInfo("A web window loads its page without the proxy password: " + outlook.cause +
                             "; a password the keyring gives later is used from the next load",
                         PLENK_LOCATION(kUnit));
            return LoadWithProxyPassword();
        case PasswordOutlook::Kind::MayCome:
            return WaitForProxyPassword(outlook.cause);
    }
}

void CExplorer1::WaitForProxyPassword(const std::string& cause)
{
    if (cause != m_waitCause)
        WriteLogInfo("A web window says that its page waits for the proxy password: " + cause +
                         "; the page is loaded as soon as a read gives the password",
                     PLENK_LOCATION(kUnit));
    m_waitCause = cause;
    ShowWaitNotice(cause);
    if (!m_toldOfProxyPassword)
        m_toldOfProxyPassword = WhenPasswordSettles(ProxyPasswordKey(), [this, navigation = m_navigations] {
            // Told on the thread that read it; the handle's end (with the
            // view, or a new navigation) stops the telling before `this` goes.
            QMetaObject::invokeMethod(
                this,
                [this, navigation] {
                    if (m_navigations != navigation) return;
                    m_toldOfProxyPassword.reset();
                    AskPasswordOutlook(ProxyPasswordKey(), FollowForThisNavigation());
                },
                Qt::QueuedConnection);
        });
    if (!m_ownReadScheduled) ReadProxyPasswordLater();
}

void CExplorer1::ReadProxyPasswordLater()
{
    m_ownReadScheduled = true;
    QTimer::singleShot(m_proxyPasswordPause, this, [this, navigation = m_navigations] {
        if (m_navigations != navigation || m_requestLoaded) return;
        m_ownReadScheduled = false;
        const bool reading = ReadWebProxyPasswordAgain(FollowForThisNavigation());
        // None owed any more: another read had it meanwhile.
        if (!reading) LoadWithProxyPassword();
    });
    // A window left open does not ask in a loop.
    m_proxyPasswordPause = std::min(m_proxyPasswordPause * 2, kLongestProxyPasswordPause);
}

// A label over the page rather than a page of its own: the page's history
// stays as the program made it (a page may close its window by itself only
// while it is the window's one page).
void CExplorer1::ShowWaitNotice(const std::string& cause)
{
    if (cause.empty()) {
        if (m_waitNotice) m_waitNotice->hide();
        return;
    }
    if (!m_waitNotice) {
        m_waitNotice = new QLabel(this);
        m_waitNotice->setWordWrap(true);
        m_waitNotice->setAlignment(Qt::AlignCenter);
        m_waitNotice->setMargin(24);
        m_waitNotice->setAutoFillBackground(true);
    }
    m_waitNotice->setText(WaitText(cause));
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
    m_requestLoaded = true;
    m_toldOfProxyPassword.reset();
    ShowWaitNotice({});
    // The engine's proxy carries the password from now on, as the program's own requests do.
    ApplyWebProxy(GetConnectionSettings());
    load(m_request);
}

}  // namespace plenk
