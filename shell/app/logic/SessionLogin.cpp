/*
 * Builds the addresses of the log-in and landing pages, and the request that logs in automatically
 * with a stored password. The password is read first, by the waiting reader or the one that
 * answers through a callback, and the result goes to `AutoLoginRequest`. That either adds the post
 * field or sets `refused` and returns the plain log-in address, which still serves for a manual
 * log-in.
 */
#include "shell/app/logic/SessionLogin.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/StoredPassword.h"
#include "core/util/AgentVersion.h"
#include "platform/xml/XmlFile.h"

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

namespace {

// One name, built on the first call, serves the settings file, the stored secret and the log
// message, so the three cannot drift apart.
const std::string& AutoLoginKey()
{
    static const std::string key(SettingKeyOf(&AgentSettings::auto_login_password).name);
    return key;
}

// The settings file's element: without a readable file the keyring's entry is the password.
std::string AutoLoginElementText(const AgentSettings& settings)
{
    platform::XmlFile file;
    // The node is only a handle into the parsed document, so `file` must outlive the reading of
    // its text.
    const pugi::xml_node element =
        ReadConfigFile(settings.home_folder, file) ? file.SelectElement("//" + AutoLoginKey()) : pugi::xml_node();
    return element ? platform::ElementText(element) : "";
}

}  // namespace

void SayNoAutoLoginPassword(const platform::SecretRead& password)
{
    // A known but empty password is an answer, not a failed read, so it gets its own wording.
    const std::string cause = password.Known() && password.Value()->empty() ? std::string("no password is stored for it")
                                                                            : UnreadPasswordCause(password);
    if (!cause.empty())
        WriteLogError("PLENK Manager: AutoLogin: no password to send for //" + AutoLoginKey() + " (" + cause +
                          "); the automatic log-in is not made: the log-in page is shown for a manual log-in.",
                      PLENK_LOCATION("SessionLogin"));
}

platform::SecretRead AutoLoginPassword(const AgentSettings& settings)
{
    // A password already loaded wins, and neither the file nor the secret store is then read.
    if (!settings.auto_login_password.empty()) return platform::SecretRead::Found(settings.auto_login_password);
    return platform::StoredSecret(AutoLoginKey(), AutoLoginElementText(settings));
}

// The settings file is still read before this returns; a password already in `settings` is not
// looked at.
void StoredAutoLoginPasswordWithoutWaiting(const AgentSettings& settings,
                                           std::function<void(const platform::SecretRead&)> answer)
{
    platform::StoredSecretWithoutWaiting(AutoLoginKey(), AutoLoginElementText(settings), std::move(answer));
}

bool HasAutoLoginPassword(const platform::SecretRead& password)
{
    return password.Outcome() == platform::SecretReadOutcome::Found && !password.Value()->empty();
}

LoginRequest AutoLoginRequest(const ConnectionSettings& connection, const AgentSettings& settings,
                              const platform::SecretRead& password, bool& refused)
{
    LoginRequest request{LoginAddress(connection, settings.agent_token), {}};
    // Checked before the protocol, so that a missing password is not logged twice and `Value()`
    // can be dereferenced below.
    refused = !HasAutoLoginPassword(password);
    if (refused) return request;  // said where it was read
    refused = connection.protocol != "https";
    if (refused) {
        WriteLogError(
            "PLENK Manager: AutoLogin: the automatic log-in sends its password over https only; the "
            "log-in page is shown for a manual log-in.",
            PLENK_LOCATION("SessionLogin"));
        return request;
    }
    // User "ann" with password "pw" is posted as "ann,pw", which keeps the password out of the
    // address.
    request.post = {{"AutoLoginToken", settings.auto_login_username + "," + *password.Value()}};
    return request;
}

}  // namespace plenk
