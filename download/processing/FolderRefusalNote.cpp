/*
 * Words why a folder could not take a file, trying the more specific causes first.
 */
#include "download/processing/FolderRefusalNote.h"

#include "core/util/NoFolderNote.h"
#include "core/util/NoSpaceNote.h"

#include <cstring>

namespace plenk {

std::string FolderRefusalNote(const std::string& folder, int error)
{
    if (std::string full = NoSpaceNote(folder, error); !full.empty()) return full;
    // With error 0 this returns even an empty note, as strerror would have no failure to name.
    if (std::string noFolder = NoFolderNote(folder); !noFolder.empty() || error == 0) return noFolder;
    return " (the folder " + folder + " cannot take the file: " + std::strerror(error) + ")";
}

}  // namespace plenk
