#pragma once
#include <optional>
#include <string>

namespace plenk::platform {

// The registry's role, kept in two INI files:
//   machine: /etc/PLENKAPP/registry.ini   (PLENK_MACHINE_REGISTRY overrides the path)
//   user:    $XDG_CONFIG_HOME/PLENKAPP/registry.ini  (~/.config when unset)
// A key is a section named by its path, its default value is the entry "@":
//   [Software\PLENKAPP\InstallDir]
//   @=/opt/plenk
enum class RegistryHive { Machine, User };

std::string RegistryFile(RegistryHive hive);

// True when the hive has a section for `key` (the key "can be opened").
bool RegistryKeyExists(RegistryHive hive, const std::string& key);

// The key's default value in that hive; nullopt when the key or the value is missing.
std::optional<std::string> ReadRegistryDefaultValue(RegistryHive hive, const std::string& key);

// Sets the key's default value, creating the file and section when needed.
// The file is rewritten atomically. False when it cannot be written.
bool WriteRegistryDefaultValue(RegistryHive hive, const std::string& key, const std::string& value);

}  // namespace plenk::platform
