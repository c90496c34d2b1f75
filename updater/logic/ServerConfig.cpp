#include "updater/logic/ServerConfig.h"

#include "core/http/HttpComm.h"
#include "core/http/UrlText.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "platform/xml/XmlFile.h"

namespace plenk {
namespace {

constexpr const char* kDictionaryPath = "/PLENK.WebApp.Public/Services/AgentServices.asmx/GetAgentUpdateDictionary";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

bool UpdaterServerConfig::ReadServerConfig(const ErrorSink& showError)
{
    std::string home = ResolveHomeFolder();
    if (home.empty()) {
        showError(kNoHomeFolderText);
        return false;
    }
    m_homeDir = home;

    // A file that does not load gives the message; a missing key leaves its text empty.
    platform::XmlFile file;
    if (!file.Load(SettingsFilePath(home))) {
        showError(kSettingsUnreadableText);
        return false;
    }
    const std::pair<const char*, std::string*> keys[] = {
        {"protocol", &m_settings.protocol},
        {"host", &m_settings.host},
        {"port", &m_settings.port},
        {"proxy_host", &m_settings.proxyHost},
        {"proxy_port", &m_settings.proxyPort},
        {"proxy_user", &m_settings.proxyUser},
        {"proxy_pwd", &m_settings.proxyPwd},
    };
    for (const auto& [key, member] : keys) *member = ReadConfigValue(home, std::string("//") + key);
    return true;
}

int UpdaterServerConfig::GetAgentUpdateDictionary(const std::string& agentToken, std::string& reply) const
{
    HttpComm http;
    if (!OpenServiceConnection(http, m_settings, agentToken)) return 2;

    std::string text;
    if (!http.SendPostRequest(kDictionaryPath, "agentTokenID=" + PercentEncode(agentToken), text)) return 0;
    // The dictionary is escaped once inside the string element: "&amp;" last,
    // so a name holding "&" (sent as "&amp;amp;") reaches the parser as "&amp;".
    ReplaceAll(text, "&lt;", "<");
    ReplaceAll(text, "&gt;", ">");
    ReplaceAll(text, "&amp;", "&");
    if (text.find("<Error>") != std::string::npos) return 0;
    reply = std::move(text);
    return 1;
}

}  // namespace plenk
