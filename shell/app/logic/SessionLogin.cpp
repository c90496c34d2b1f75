#include "shell/app/logic/SessionLogin.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/AgentVersion.h"

namespace plenk {

namespace {

std::string SchemeHostPort(const ConnectionSettings& connection)
{
    const std::string scheme = connection.protocol.empty() ? "https" : connection.protocol;
    const bool defaultPort = connection.port.empty() || (scheme == "https" && connection.port == "443") ||
                             (scheme == "http" && connection.port == "80");
    return scheme + "://" + connection.host + (defaultPort ? "" : ":" + connection.port);
}

}  // namespace

AgentConfiguration WorkerConfigurationReader::Read(const std::string& reply, AgentSettings& settings)
{
    return ParseAgentConfigurationOnWorker(RemoveReplyWrapper(reply), GetConnectionSettings().host, settings);
}

std::string LoginAddress(const ConnectionSettings& connection, const std::string& agentToken)
{
    return SchemeHostPort(connection) + "/PLENK.WebApp.Public/Secure/Manager/Login.aspx?u=" + agentToken +
           "+AgentVersion=" + kAgentVersion + "+AgentType=0";
}

std::string LandingAddress(const ConnectionSettings& connection, const std::string& agentToken)
{
    return SchemeHostPort(connection) +
           "/PLENK.WebApp.Public/Manager/Agent/LandingPage/LandingPage.aspx?u=" + agentToken;
}

LoginRequest AutoLoginRequest(const ConnectionSettings& connection, const AgentSettings& settings, bool& refused)
{
    LoginRequest request{LoginAddress(connection, settings.agent_token), {}};
    refused = connection.protocol != "https" && !settings.auto_login_password.empty();
    if (refused) {
        WriteLogError(
            "PLENK Manager: AutoLogin: the automatic log-in sends its password over https only; the "
            "log-in page is shown for a manual log-in.",
            PLENK_LOCATION("SessionLogin"));
        return request;
    }
    request.post = {{"AutoLoginToken", settings.auto_login_username + "," + settings.auto_login_password}};
    return request;
}

}  // namespace plenk
