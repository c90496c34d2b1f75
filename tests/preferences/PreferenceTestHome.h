#pragma once
#include "preferences/settings/PreferenceConfig.h"
#include "tests/core/settings/SettingsTestHome.h"

#include <string>
#include <vector>

namespace plenk::test {

// A home folder with the shipped settings file, registry files of its own,
// existing download folders, and a recorder of the messages shown.
class PreferenceTestHome : public SettingsTestHome {
protected:
    void SetUp() override
    {
        SettingsTestHome::SetUp();
        RunCommand("mkdir -p '" + home() + "/audio' '" + home() + "/video'");
        SetConfigText("audio_download_folder", home() + "/audio");
        SetConfigText("video_download_folder", home() + "/video");
        // An empty XML path would show (and store) the audio folder.
        SetConfigText("download_xml_path", home() + "/audio");
    }

    // Sets one element's text in the file as it stands (xmlstarlet, in place).
    void SetConfigText(const std::string& key, const std::string& text)
    {
        RunCommand("xmlstarlet ed -L -u '//" + key + "' -v '" + text + "' '" + configPath() + "'");
    }
    void RemoveConfigKey(const std::string& key)
    {
        RunCommand("xmlstarlet ed -L -d '//" + key + "' '" + configPath() + "'");
    }
    std::string ConfigText(const std::string& key)
    {
        return RunCommand("xmlstarlet sel -t -v '//" + key + "' '" + configPath() + "'");
    }
    std::string UserRegistryPath() const { return home() + "/xdg/PLENKAPP/registry.ini"; }

    PreferenceMessage Recorder()
    {
        return [this](const std::string& text) { m_messages.push_back(text); };
    }

    std::vector<std::string> m_messages;
};

}  // namespace plenk::test
