#pragma once
#include <string>

namespace plenk {

// Opens a download folder in the desktop's file manager; an empty setting
// opens "<home>/data/download" instead.
void OpenDownloadFolder(const std::string& folder, const std::string& homeFolder);

}  // namespace plenk
