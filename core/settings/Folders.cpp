/*
 * Settles which folder the program calls home and derives other paths from it. ResolveHomeFolder
 * tries the environment, then the registry, then a default; the settings load calls it first,
 * because the settings file's path is built from the answer. A lookup that finds nothing reports
 * false or an empty string.
 */
#include "core/settings/Folders.h"

#include "core/log/Log.h"
#include "platform/process/ProgramFolder.h"
#include "platform/process/UserHome.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <unistd.h>

namespace plenk {
namespace {

constexpr size_t kMaxRegistryValue = 1024;

// One log line per distrusted registry file and reason, however often it is read.
void LogDistrustedRegistryFiles()
{
    static std::mutex mutex;
    static std::set<std::string> logged;
    for (auto hive : {platform::RegistryHive::Machine, platform::RegistryHive::User}) {
        const std::string why = platform::RegistryFileDistrust(hive);
        std::lock_guard lock(mutex);
        // The empty test comes first, so an empty reason never enters the set. A reason whose text
        // changes counts as new and is logged again.
        if (why.empty() || !logged.insert(why).second) continue;
        WriteLogError("PLENK Manager: registry: ignoring " + why, PLENK_LOCATION("Folders"));
    }
}

bool ReadFolderKey(const std::string& key, std::string& folder)
{
    using platform::RegistryHive;
    LogDistrustedRegistryFiles();
    // The user hive counts only when the machine hive has no such key at all.
    RegistryHive hive =
        platform::RegistryKeyExists(RegistryHive::Machine, key) ? RegistryHive::Machine : RegistryHive::User;
    // The hive is already fixed by the key's existence, so a machine key with no default value or
    // an overlong one fails here without a second try in the user hive.
    auto value = platform::ReadRegistryDefaultValue(hive, key);
    if (!value || value->size() > kMaxRegistryValue) return false;
    folder = *value;
    return true;
}

bool IsFolder(const std::string& path)
{
    // With an error code, a path that cannot be examined reads as "not a folder" instead of
    // throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

bool GetInstallDirFromRegistry(std::string& folder) { return ReadFolderKey("Software\\PLENKAPP\\InstallDir", folder); }

bool GetDownloadDirFromRegistry(std::string& folder)
{
    return ReadFolderKey("Software\\PLENKAPP\\DownloadDir", folder);
}

bool GetDefaultInstallDir(std::string& folder)
{
    std::string program = platform::ProgramFolder();
    if (IsFolder(program) && access(program.c_str(), W_OK) == 0) {
        folder = program;
        return true;
    }
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (std::string home = platform::UserHomeFolder(); !home.empty())
        base = home + "/.local/share";
    else
        return false;
    std::string candidate = base + "/PLENKAPP";
    std::error_code ec;
    // The error code is not read: the folder test below decides, so a folder that already existed
    // counts as success.
    std::filesystem::create_directories(candidate, ec);
    if (!IsFolder(candidate)) return false;
    folder = candidate;
    return true;
}

bool GetDefaultDownloadDir(const std::string& homeFolder, std::string& folder)
{
    std::string candidate = homeFolder + "/data/download";
    if (!IsFolder(candidate)) return false;
    folder = candidate;
    return true;
}

std::string ResolveHomeFolder()
{
    // A PLENK_HOME that is set but names no folder ends the search with an empty result; it does
    // not fall back to the registry.
    if (const char* env = std::getenv("PLENK_HOME"); env && *env) return IsFolder(env) ? env : std::string();
    std::string folder;
    if (GetInstallDirFromRegistry(folder) && IsFolder(folder)) return folder;
    // The registry may have left a path here that is no folder. GetDefaultInstallDir leaves its
    // argument alone on failure, so without this the bad path would be returned.
    folder.clear();
    GetDefaultInstallDir(folder);
    return folder;
}

bool IsResolvedHomeFolder(const std::string& homeFolder)
{
    // "//" passes the length and first-character tests yet still names the root, hence the demand
    // for one character other than a slash.
    return homeFolder.size() > 1 && homeFolder.front() == '/' &&
           homeFolder.find_first_not_of('/') != std::string::npos && IsFolder(homeFolder);
}

std::string SettingsFilePath(const std::string& homeFolder) { return homeFolder + "/data/config/config.xml"; }

}  // namespace plenk
