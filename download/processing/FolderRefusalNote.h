#pragma once
#include <string>

namespace plenk {

// What a failed placement's log line and row add about the folder that was
// to take the file: a full disk (NoSpaceNote), else what stands at the
// folder's name when it is no folder (" (the folder <f> is a FIFO, no
// folder)", a link that leads nowhere, nothing), else `error`'s text. Empty
// when nothing is known.
std::string FolderRefusalNote(const std::string& folder, int error);

// The part of it about what stands at the folder's name; empty when it is a folder.
std::string NoFolderNote(const std::string& folder);

}  // namespace plenk
