#pragma once
#include <string>

namespace plenk::platform {

// Temporary files of writers that finish with a rename: created beside the
// target as ".<name>.plenk-tmp.<random>", mode 0600, so a killed writer leaves
// nothing readable by others and nothing a start-up sweep cannot recognise.

// Creates the temporary file for `target` (same folder, so the rename is
// atomic); the open descriptor (close-on-exec) and its path, or -1 with errno set.
int CreateTempBeside(const std::string& target, std::string& tempPath);

// Moves the file at `from` to a fresh temporary name beside `target` (the
// same form) by a rename that never replaces an entry; a taken name is
// skipped for another. No placeholder is made first: a rename over a file
// makes some file systems write the moved file's pending data before it
// returns. The new path, or false with errno set.
bool RenameToTempBeside(const std::string& from, const std::string& target, std::string& tempPath);

// True for a name that CreateTempBeside makes.
bool IsTempLeftoverName(const std::string& name);

// Removes the temporary files of `target` (this user's) that CreateTempBeside
// and RenameToTempBeside made beside it. Their names tell no writer: only
// where none of `target` can be under way. How many were removed.
int RemoveTempFilesBeside(const std::string& target);

// Removes the temporary files left in `folder` and in its subfolders down to
// `depth` levels (symbolic links are not followed). Only files of this user
// are removed; how many were.
int RemoveTempLeftovers(const std::string& folder, int depth = 2);

}  // namespace plenk::platform
