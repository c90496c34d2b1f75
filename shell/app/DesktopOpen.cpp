#include "shell/app/DesktopOpen.h"

#include "platform/process/Spawn.h"

namespace plenk {

void OpenDownloadFolder(const std::string& folder, const std::string& homeFolder)
{
    const std::string path = folder.empty() ? homeFolder + "/data/download" : folder;
    // Through the one spawn, as every program this one starts: the opener
    // gets none of the web engine's descriptors.
    platform::SpawnDetached({"xdg-open", path});
}

}  // namespace plenk
