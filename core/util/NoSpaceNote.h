#pragma once
#include <string>

namespace plenk {

// What a failed write's log line adds when the disk is the cause:
// " (no space left on the device holding <folder>: <the system's text>)" when
// `error` is ENOSPC or EDQUOT, or, whatever `error` says, when the folder's
// file system has no free block left; an empty text otherwise.
std::string NoSpaceNote(const std::string& folder, int error);

// The folder part of a path ("." for a bare name).
std::string FolderOfPath(const std::string& path);

}  // namespace plenk
