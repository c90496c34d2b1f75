#pragma once
#include "updater/logic/UpdateServerSettings.h"

#include <functional>
#include <string>

namespace plenk {

// What the updater learns before it talks to the service: the install folder
// and the seven connection texts of the settings file.
class UpdaterServerConfig final {
public:
    // Shows one of the two texts below to the user (a message box in the window).
    using ErrorSink = std::function<void(const std::string& text)>;

    static constexpr const char* kNoHomeFolderText = "Cannot find App Home directory";
    static constexpr const char* kSettingsUnreadableText = "Error reading config file";

    // Finds the install folder (PLENK_HOME, the registry's install folder, the
    // default folder) and reads protocol, host, port and the proxy keys.
    // False, after one message, when there is no install folder or the
    // settings file cannot be read; the values read before stay.
    bool ReadServerConfig(const ErrorSink& showError);

    // Asks the service for the update dictionary with the agent token: 1 with
    // the dictionary in `reply` (its escaping inside the string element
    // undone in one pass over the text), 0 when the
    // request failed or the service answered with its error reply, 2 when no
    // connection could be opened. `reply` changes only on 1.
    int GetAgentUpdateDictionary(const std::string& agentToken, std::string& reply) const;

    const std::string& HomeDir() const { return m_homeDir; }
    const UpdateServerSettings& Settings() const { return m_settings; }

private:
    std::string m_homeDir;
    UpdateServerSettings m_settings;
};

}  // namespace plenk
