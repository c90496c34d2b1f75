/*
 * Keeps Qt's application-wide proxy in step with the connection settings and answers proxy logins
 * from those same settings. Applying the settings compares them with the proxy in force and, only
 * on a difference, replaces it and raises a counter that others can poll. Rereading the password
 * is left to a function that the program registers beforehand.
 */
#include "shell/widgets/browser/ApplicationWebProxy.h"

#include "core/http/WebProxy.h"
#include "core/log/Log.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QString>
#include <atomic>
#include <utility>

namespace plenk {
namespace {

const char kUnit[] = "ApplicationWebProxy";
std::atomic<int> g_changes{0};
// Set and used on the window's thread.
WebProxyPasswordReader g_passwordReader;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void ApplyWebProxy(const ConnectionSettings& connection)
{
    std::string error;
    const std::optional<WebProxy> proxy = WebProxyOf(connection, &error);
    if (!error.empty()) WriteLogError("Web windows connect directly: " + error, PLENK_LOCATION(kUnit));

    // NoProxy is what Qt keeps for a cleared proxy, too: the engine connects directly.
    QNetworkProxy wanted(QNetworkProxy::NoProxy);
    if (proxy)
        wanted = QNetworkProxy(QNetworkProxy::HttpProxy, Text(proxy->host), proxy->port, Text(proxy->user),
                               Text(proxy->password));
    const QNetworkProxy current = QNetworkProxy::applicationProxy();
    // QNetworkProxy's == leaves the password out.
    if (current == wanted && current.password() == wanted.password()) return;
    QNetworkProxy::setApplicationProxy(wanted);
    // Raised after the proxy is set, and only for a real change: applying the same settings twice
    // counts once at most.
    ++g_changes;
    // The log line names host, port and user but leaves the password out.
    if (proxy)
        WriteLogInfo("Web windows use the proxy " + proxy->host + ":" + std::to_string(proxy->port) +
                         (proxy->user.empty() ? "" : " as " + proxy->user),
                     PLENK_LOCATION(kUnit));
    else
        WriteLogInfo("Web windows use no proxy of their own", PLENK_LOCATION(kUnit));
}

int WebProxyChanges() { return g_changes; }

void SetWebProxyPasswordReader(WebProxyPasswordReader reader) { g_passwordReader = std::move(reader); }

bool ReadWebProxyPasswordAgain(ProxyPasswordReadEnd readEnded)
{
    // Calling an empty std::function throws, so it is tested first; with no reader set the result
    // is false and `readEnded` is not run.
    return g_passwordReader && g_passwordReader(std::move(readEnded));
}

bool AnswerWebProxyAuthentication(const ConnectionSettings& connection, const QString& proxyHost,
                                  QAuthenticator* authenticator)
{
    const std::optional<WebProxy> proxy = WebProxyOf(connection);
    // Host names are compared without regard to case, and a proxy configured without a user counts
    // as having no credentials. The authenticator is written only after this check, so a refusal
    // leaves it untouched.
    if (!proxy || proxy->user.empty() || Text(proxy->host).compare(proxyHost, Qt::CaseInsensitive) != 0) {
        WriteLogError("The proxy " + proxyHost.toStdString() + " asks for credentials; there are none for it",
                      PLENK_LOCATION(kUnit));
        return false;
    }
    authenticator->setUser(Text(proxy->user));
    authenticator->setPassword(Text(proxy->password));
    return true;
}

}  // namespace plenk
