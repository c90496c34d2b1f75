/*
 * Composes the log-in address and provides a log-in that needs no browser. Opening only sets a
 * flag that IsOpen and HasClosed both report, until Destroy clears it.
 */
#include "shell/app/SessionLogin.h"

#include "core/settings/AgentSettings.h"
#include "core/util/AgentVersion.h"
#include "core/util/Utility.h"

namespace plenk {

std::string LoginAddress(const std::string& host, const std::string& agentToken)
{
    return "https://" + host + "/PLENK.WebApp.Public/Secure/Manager/Login.aspx?u=" + agentToken +
           "+AgentVersion=" + kAgentVersion + "+AgentType=0";
}

void DirectLogin::Open(const std::string& address, bool show)
{
    m_open = true;
    ++m_openings;
}

void DirectLogin::LoadPermissions(const std::string& reply, AgentSettings& settings)
{
    const std::string open = "<ContactName>";
    const auto start = reply.find(open);
    const auto end = reply.find("</ContactName>");
    // The opening tag has 13 characters: found at 10 with the closing tag at 26, it gives 3
    // characters from 23.
    if (start != std::string::npos && end != std::string::npos && end > start)
        settings.contact_name = UnescapeXmlText(reply.substr(start + open.size(), end - start - open.size()));
    settings.session_flag_1 = 1;
}

}  // namespace plenk
