#include "core/settings/Folders.h"

#include "platform/process/ProgramFolder.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace plenk {
namespace {

constexpr size_t kMaxRegistryValue = 1024;

bool ReadFolderKey(const std::string& key, std::string& folder)
{
    using platform::RegistryHive;
    // The user hive counts only when the machine hive has no such key at all.
    RegistryHive hive =
        platform::RegistryKeyExists(RegistryHive::Machine, key) ? RegistryHive::Machine : RegistryHive::User;
    auto value = platform::ReadRegistryDefaultValue(hive, key);
    if (!value || value->size() > kMaxRegistryValue) return false;
    folder = *value;
    return true;
}

bool IsFolder(const std::string& path)
{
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
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        return false;
    std::string candidate = base + "/PLENKAPP";
    std::error_code ec;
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
    if (const char* env = std::getenv("PLENK_HOME"); env && *env) return IsFolder(env) ? env : std::string();
    std::string folder;
    if (GetInstallDirFromRegistry(folder) && IsFolder(folder)) return folder;
    folder.clear();
    GetDefaultInstallDir(folder);
    return folder;
}

std::string SettingsFilePath(const std::string& homeFolder) { return homeFolder + "/data/config/config.xml"; }

}  // namespace plenk
