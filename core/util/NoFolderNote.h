#pragma once
#include <string>

namespace plenk {

// What a log line and a row add about a folder that cannot take a file: the
// first part of its path, from the root, that is no folder, and what stands
// there (" (the folder <part> is a FIFO, no folder)", "... is a link to <t>,
// which leads nowhere)", "... cannot be reached: too many levels of links)");
// else " (the folder <folder> does not exist)". Empty when it is a folder.
std::string NoFolderNote(const std::string& folder);

// The system's text for an error met on the way to a path; a link loop
// (ELOOP) is put plainly: "too many levels of links".
std::string UnreachableText(int error);

}  // namespace plenk
