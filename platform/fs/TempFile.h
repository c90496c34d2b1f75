#pragma once
#include <string>

namespace plenk::platform {

// Temporary files of writers that finish with a rename: created beside the
// target as ".<name>.plenk-tmp.<random>", mode 0600, so a killed writer leaves
// nothing readable by others and nothing a start-up sweep cannot recognise.

// Creates the temporary file for `target` (same folder, so the rename is
// atomic); the open descriptor (close-on-exec) and its path, or -1 with errno set.
int CreateTempBeside(const std::string& target, std::string& tempPath);

// True for a name that CreateTempBeside makes.
bool IsTempLeftoverName(const std::string& name);

// Removes the temporary files left in `folder` and in its subfolders down to
// `depth` levels (symbolic links are not followed). Only files of this user
// are removed; how many were.
int RemoveTempLeftovers(const std::string& folder, int depth = 2);

}  // namespace plenk::platform
