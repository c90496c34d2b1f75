#pragma once
#include "core/settings/AgentSettings.h"
#include "core/settings/SettingKeys.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plenk {

// One organisation the user uploads for.
struct ContactList {
    std::string name;
    int number = 0;
};

// A settings-file value that a configuration reply replaced for its session.
struct SessionSetting {
    const SettingKey* key;
    std::string text;
};

// What a configuration reply gives the main window beside `AgentSettings`.
struct AgentConfiguration {
    bool parsed = false;  // false: the reply is no configuration; the log-in fails
    std::string helpUrl;
    std::string audioFolder;
    std::vector<ContactList> contactLists;
    // The settings-file values the reply set: they hold for the whole session,
    // also when the settings file is read again meanwhile.
    std::vector<SessionSetting> sessionSettings;
};

// The menu buttons that the two upload permissions switch.
struct PermissionButtons {
    bool upload = false;         // main Upload 1193
    bool release = false;        // upload sub-menu 1279
    bool fileUpload = false;     // upload sub-menu 1280
    bool tools = false;          // main Tools 1194
    bool scanner = false;        // 1243
    bool burnWatermark = false;  // 1244, never enabled
    bool transcoder = false;     // 1424, never enabled
};

inline constexpr int kMaxContactLists = 100;
// A reply text longer than this is no value of ours: the element takes its default.
inline constexpr std::size_t kMaxElementText = 64 * 1024;
inline constexpr std::int64_t kDefaultMaxUploadSize = 5368709120LL;  // 5 GiB

// The reply without the service's string element around it.
std::string RemoveReplyWrapper(const std::string& reply);

// Reads the configuration document into the settings and returns the main
// window's part. Elements missing from it take their defaults; an empty
// document or one that is not XML is refused (parsed false, settings left
// with the session reset). Every fault is one log line.
// `serviceHost` names the environment; `homeFolder` and the settings'
// download folders bound where the audio folder may lie.
AgentConfiguration ParseAgentConfiguration(const std::string& document, const std::string& serviceHost,
                                           AgentSettings& settings);

// The same, run on a worker thread while the caller waits.
AgentConfiguration ParseAgentConfigurationOnWorker(const std::string& document, const std::string& serviceHost,
                                                   AgentSettings& settings);

// Reads the settings file again during a session: the values the session's
// configuration reply set stay in force. The result is LoadAgentSettings'.
bool ReloadAgentSettingsInSession(AgentSettings& settings, const AgentConfiguration& session);

// "FT", "QA" or "PROD" by the letters of the host after its first character.
std::string EnvironmentOfHost(const std::string& host);

// The texts every later web operation sends first.
std::string BuildContactInfoXml(const AgentSettings& settings);
std::string BuildUploadContactInfoXml(const AgentSettings& settings);

// The fixed flags every session sets, whatever the reply says.
void SetFixedSessionFlags(AgentSettings& settings);

PermissionButtons ButtonsForPermissions(int permission78, int permission80);

}  // namespace plenk
