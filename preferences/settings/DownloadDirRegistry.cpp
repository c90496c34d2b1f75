/*
 * Stores the download folder in the registry, testing each hive on its own so that a key missing
 * from the machine hive does not stop the user hive's write.
 */
#include "preferences/settings/DownloadDirRegistry.h"

#include "platform/registry/Registry.h"

namespace plenk {

void StoreDownloadDirInRegistry(const std::string& folder)
{
    static const std::string kKey = "Software\\PLENKAPP\\DownloadDir";
    for (platform::RegistryHive hive : {platform::RegistryHive::Machine, platform::RegistryHive::User})
        if (platform::RegistryKeyExists(hive, kKey)) platform::WriteRegistryDefaultValue(hive, kKey, folder);
}

}  // namespace plenk
