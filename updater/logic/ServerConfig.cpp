#include "updater/logic/ServerConfig.h"

#include "core/http/HttpComm.h"
#include "core/http/UrlText.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServiceFrame.h"
#include "platform/xml/XmlFile.h"

namespace plenk {
namespace {

constexpr const char* kDictionaryPath = "/PLENK.WebApp.Public/Services/AgentServices.asmx/GetAgentUpdateDictionary";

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
    if (!ReadConfigFile(home, file)) {
        showError(kSettingsUnreadableText);
        return false;
    }
    const std::pair<TextSetting, std::string*> keys[] = {
        {&AgentSettings::protocol, &m_settings.protocol},
        {&AgentSettings::host, &m_settings.host},
        {&AgentSettings::port, &m_settings.port},
        {&AgentSettings::proxy_host, &m_settings.proxyHost},
        {&AgentSettings::proxy_port, &m_settings.proxyPort},
        {&AgentSettings::proxy_user, &m_settings.proxyUser},
        {&AgentSettings::proxy_pwd, &m_settings.proxyPwd},
    };
    // The proxy password comes through the secret store: with a keyring the file holds an empty text.
    for (const auto& [field, member] : keys) *member = SettingText(file, SettingKeyOf(field));
    return true;
}

int UpdaterServerConfig::GetAgentUpdateDictionary(const std::string& agentToken, std::string& reply) const
{
    HttpComm http;
    if (!OpenServiceConnection(http, m_settings, agentToken)) return 2;

    std::string text;
    if (!http.SendPostRequest(kDictionaryPath, "agentTokenID=" + PercentEncode(agentToken), text)) return 0;
    // Tested before the decoding: the test reads the escaped form itself, and
    // a name that only reads like an error element once decoded twice stays a name.
    if (IsErrorReply(text)) return 0;
    // The dictionary is escaped once inside the string element; one decoding
    // (linear), so a name holding "&" (sent as "&amp;amp;") reaches the parser as "&amp;".
    reply = UnescapeXmlText(text);
    return 1;
}

}  // namespace plenk
