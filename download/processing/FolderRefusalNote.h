#pragma once
#include <string>

namespace plenk {

// What a failed placement's log line and row add about the folder that was
// to take the file: a full disk (NoSpaceNote), else NoFolderNote, else
// `error`'s text. Empty when nothing is known.
std::string FolderRefusalNote(const std::string& folder, int error);

// The part of it about what stands in the folder's way: the first part of
// its path, from the root, that is no folder, and what stands there
// (" (the folder <part> is a FIFO, no folder)", "... is a link to <t>, which
// leads nowhere)"); else " (the folder <folder> does not exist)". Empty when
// it is a folder.
std::string NoFolderNote(const std::string& folder);

}  // namespace plenk
