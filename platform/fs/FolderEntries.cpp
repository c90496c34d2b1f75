/*
 * Reads a folder to its end in the order readdir gives, unsorted, with hidden names and subfolders
 * included, and closes it before returning.
 */
#include "platform/fs/FolderEntries.h"

#include <dirent.h>

namespace plenk::platform {

std::vector<std::string> FolderEntryNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

}  // namespace plenk::platform
