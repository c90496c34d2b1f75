#pragma once
#include "core/settings/ConnectionSettings.h"
#include "core/settings/StoredPassword.h"

#include <functional>

class QAuthenticator;
class QString;

namespace plenk {

// The web engine follows Qt's application proxy: point it at the proxy of the
// connection settings, or to direct connections when there is none. Called
// before a web view is made and when the settings change.
void ApplyWebProxy(const ConnectionSettings& connection);

// How many times ApplyWebProxy has changed the proxy. A running engine reads a
// change only when its next request starts, so that request still goes the
// old way; the views retry a load that failed just after a change.
int WebProxyChanges();

// Reads the proxy password again where the settings' load could not have it
// (the desktop keyring not reached yet), holding nothing: true when a read is
// under way, and `readEnded` then runs later on the window's thread, with
// where the password stands now; false when none is owed. The program sets
// it; without one, the settings are used as they stand.
using ProxyPasswordReadEnd = std::function<void(const PasswordOutlook& outlook)>;
using WebProxyPasswordReader = std::function<bool(ProxyPasswordReadEnd readEnded)>;
void SetWebProxyPasswordReader(WebProxyPasswordReader reader);
bool ReadWebProxyPasswordAgain(ProxyPasswordReadEnd readEnded);

// Fills a web page's proxy credential request from the connection settings.
// Only the configured proxy gets them; false (request left empty, so the load
// fails) when they cannot be given.
bool AnswerWebProxyAuthentication(const ConnectionSettings& connection, const QString& proxyHost,
                                  QAuthenticator* authenticator);

}  // namespace plenk
