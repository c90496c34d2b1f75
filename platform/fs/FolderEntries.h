#pragma once
#include <string>
#include <vector>

namespace plenk::platform {

// The names in `folder` (not "." and ".."), read at once so the caller may
// remove or add entries while it goes through them; none when the folder
// cannot be read.
std::vector<std::string> FolderEntryNames(const std::string& folder);

}  // namespace plenk::platform
