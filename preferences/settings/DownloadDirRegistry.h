#pragma once
#include <string>

namespace plenk {

// Writes `folder` as the default value of Software\PLENKAPP\DownloadDir in
// the machine and the user hive, each only where that key already exists;
// no key is created and a hive that cannot be written is skipped silently.
void StoreDownloadDirInRegistry(const std::string& folder);

}  // namespace plenk
