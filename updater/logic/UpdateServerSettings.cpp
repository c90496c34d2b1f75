/*
 * Passes the settings' proxy and scheme to the HTTP client before opening it.
 */
#include "updater/logic/UpdateServerSettings.h"

#include "core/http/HttpComm.h"

#include <strings.h>

namespace plenk {

// Letter case does not count: "HTTPS" gives true, while "http" or an empty text gives false.
bool IsHttps(const UpdateServerSettings& settings) { return strcasecmp(settings.protocol.c_str(), "https") == 0; }

bool OpenServiceConnection(HttpComm& http, const UpdateServerSettings& settings, const std::string& agentText)
{
    http.m_proxyHost = settings.proxyHost;
    http.m_proxyPort = settings.proxyPort;
    http.m_proxyUser = settings.proxyUser;
    http.m_proxyPassword = settings.proxyPwd;
    http.m_secure = IsHttps(settings);
    // Open reports success as 1; any other result becomes false.
    return http.Open(agentText, settings.host, settings.port) == 1;
}

}  // namespace plenk
