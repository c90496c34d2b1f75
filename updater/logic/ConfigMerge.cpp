#include "updater/logic/ConfigMerge.h"

#include "core/settings/SettingKeys.h"
#include "platform/xml/XmlFile.h"

#include <sys/stat.h>
#include <vector>

namespace plenk {
namespace {

// The 124 rows of the merge table, then the other rows marked for the merge.
std::vector<std::string> MergedKeys()
{
    std::vector<std::string> keys;
    for (const SettingKey& key : MergeSettingKeys()) keys.emplace_back(key.name);
    for (const SettingKey& key : AllSettingKeys().subspan(MergeSettingKeys().size()))
        if (key.users & kMerge) keys.emplace_back(key.name);
    return keys;
}

}  // namespace

bool MergeConfigFile(const std::string& newPath, const std::string& installedPath,
                     const std::function<void(const std::string&)>& log)
{
    platform::XmlFile delivered;
    std::string error;
    if (!delivered.Load(newPath, &error)) {
        log("PLENK Updater App: The delivered settings file cannot be read: " + error);
        return false;
    }
    struct stat st {};
    if (stat(installedPath.c_str(), &st) != 0) {
        log("PLENK Updater App: No installed settings file; the delivered one is taken as it is");
        return true;
    }
    platform::XmlFile installed;
    if (!installed.Load(installedPath, &error)) {
        log("PLENK Updater App: The installed settings file cannot be read: " + error);
        return false;
    }

    bool changed = false;
    for (const std::string& key : MergedKeys()) {
        const std::string xpath = "//" + key;
        pugi::xml_node target = delivered.SelectElement(xpath);
        if (!target) {
            log("PLENK Updater App: The delivered settings file lacks the key: " + key);
            return false;
        }
        const pugi::xml_node source = installed.SelectElement(xpath);
        if (!source) {
            log("PLENK Updater App: Key missing in the installed settings file, keeping the delivered value: " + key);
            continue;
        }
        const std::string value = platform::ElementText(source);
        if (value == platform::ElementText(target)) continue;
        platform::SetElementText(target, value);
        changed = true;
    }
    if (changed && !delivered.Save(newPath, &error)) {
        log("PLENK Updater App: The merged settings file cannot be saved: " + error);
        return false;
    }
    return true;
}

}  // namespace plenk
