#pragma once
#include <string>

namespace plenk {

// What a failed placement's log line and row add about the folder that was
// to take the file: a full disk (NoSpaceNote), else what stands in its way
// (NoFolderNote), else `error`'s text. Empty when nothing is known.
std::string FolderRefusalNote(const std::string& folder, int error);

}  // namespace plenk
