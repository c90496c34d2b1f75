#pragma once
#include "core/settings/AgentSettings.h"
#include "core/settings/SettingKeys.h"
#include "platform/xml/XmlFile.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plenk {

// Where the load's three user messages go ("Error reading config file" ...).
// The windows install a message box; without one they go to stderr.
using SettingsMessageSink = std::function<void(const std::string& text)>;
void SetSettingsMessageSink(SettingsMessageSink sink);

// Fills ConnectionSettings and the settings fields of `settings` from
// <home>/data/config/config.xml. Every key is read; a missing or unreadable
// key gets its default with one log line. True only when every key was there.
// An unreadable file leaves the user's file alone and loads the defaults.
bool LoadAgentSettings(AgentSettings& settings);

// Text of the first element that `xpath` selects; empty when the file or the
// element is missing.
std::string ReadConfigValue(const std::string& homeFolder, const std::string& xpath);

// Sets the text of the element "//<key>" and saves the file. False (and the
// file untouched) when the element is missing, with the log line
// "No such section in the config file: //<key>", or when the file cannot be
// loaded or saved (`error` tells why). The element's text as such: a
// password goes through WriteSetting, which finds its place.
bool WriteConfigValue(const std::string& homeFolder, const std::string& key, const std::string& value,
                      std::string* error = nullptr);

// One locked read-change-save of the settings file: `change` edits the loaded
// document and returns true to have it saved (atomically, mode 0600).
// `error` tells why the file could not be loaded or saved.
enum class ConfigEditResult { Saved, LoadFailed, Declined, SaveFailed };
ConfigEditResult EditConfigFile(const std::string& homeFolder, const std::function<bool(platform::XmlFile&)>& change,
                                std::string* error = nullptr);

// Loads the settings file under the writers' lock; false, with `error`, when
// it is missing or not well-formed.
bool ReadConfigFile(const std::string& homeFolder, platform::XmlFile& file, std::string* error = nullptr);

// Sets several elements in one read-change-save. Nothing is saved when one is
// missing; its key is returned in `missingKey`. `error` tells why the file
// could not be loaded or saved.
bool WriteConfigValues(const std::string& homeFolder, const std::vector<std::pair<std::string, std::string>>& values,
                       std::string* missingKey = nullptr, std::string* error = nullptr);

// The text of one row of the settings table in a loaded file; a password
// whose element is empty comes from the secret store (the keyring). For a
// reader that only uses it: a password the keyring could not give is logged
// and reads as empty.
std::string SettingText(const platform::XmlFile& file, const SettingKey& key);

// The same for one row of the settings table: ReadSetting(home,
// SettingKeyOf(&AgentSettings::last_update_date)). WriteSetting stores a
// password through the secret store (StorePassword): into the keyring, or
// into the file only where the session has no Secret Service.
std::string ReadSetting(const std::string& homeFolder, const SettingKey& key);
bool WriteSetting(const std::string& homeFolder, const SettingKey& key, const std::string& value,
                  std::string* error = nullptr);

// The settings file as shipped: every key with its default text.
std::string DefaultSettingsFileText();

// A folder or file of the home folder's layout that could not be made.
struct HomeLayoutProblem {
    std::string path;
    std::string reason;                     // the system's
    std::string failed = "make the folder";  // what could not be done with `path`
};

// What EnsureHomeLayout could not make; true when nothing is missing.
struct HomeLayout {
    std::vector<HomeLayoutProblem> problems;
    explicit operator bool() const { return problems.empty(); }
};

// Creates the home folder's layout (data/config, logs, download, tmp/...) and
// a default settings file when there is none, and removes the leftovers of
// killed settings writes, whatever of the rest could not be made.
HomeLayout EnsureHomeLayout(const std::string& homeFolder);

// Says what of the layout is missing, and why, on standard error and in the
// log; a missing log folder as the log's own problem (ReportLogUnwritable),
// which reaches a person too. Neither stops a program: what cannot work
// without the missing part says so when it is needed.
void SayHomeLayoutProblems(const std::string& homeFolder, const HomeLayout& layout);

}  // namespace plenk
