#pragma once
#include <optional>
#include <string>

namespace plenk::platform {

// The registry's role, kept in two INI files:
//   machine: /etc/PLENKAPP/registry.ini   (PLENK_MACHINE_REGISTRY overrides the path)
//   user:    $XDG_CONFIG_HOME/PLENKAPP/registry.ini  (~/.config when unset;
//            the home from the password database when $HOME is unset too)
// A key is a section named by its path, its default value is the entry "@":
//   [Software\PLENKAPP\InstallDir]
//   @=/opt/plenk
// A file that another user could have written (owned by someone other than
// this user or root, or writable by group or others) is not read.
enum class RegistryHive { Machine, User };

// The hive's file; empty when the user has no home folder at all.
std::string RegistryFile(RegistryHive hive);

// Why the hive's file is not read: empty when it is trusted or missing.
std::string RegistryFileDistrust(RegistryHive hive);

// True when the hive has a section for `key` (the key "can be opened").
bool RegistryKeyExists(RegistryHive hive, const std::string& key);

// The key's default value in that hive; nullopt when the key or the value is missing.
std::optional<std::string> ReadRegistryDefaultValue(RegistryHive hive, const std::string& key);

// Sets the key's default value, creating the file and section when needed.
// The file is rewritten atomically. False when it cannot be written.
bool WriteRegistryDefaultValue(RegistryHive hive, const std::string& key, const std::string& value);

}  // namespace plenk::platform
