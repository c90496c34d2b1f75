/*
 * Chooses between the configured folder and a default beneath the home folder, then has the
 * desktop open it.
 */
#include "shell/app/DesktopOpen.h"

#include "core/util/DesktopOpener.h"

namespace plenk {

void OpenDownloadFolder(const std::string& folder, const std::string& homeFolder)
{
    const std::string path = folder.empty() ? homeFolder + "/data/download" : folder;
    OpenWithDesktop(path);
}

}  // namespace plenk
