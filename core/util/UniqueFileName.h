#pragma once
#include <string>

namespace plenk {

// The path at which a new file may be written: with `overwrite` the path
// itself (the writer replaces the old file once the new one is complete);
// otherwise the first of "name.ext", "name(1).ext", "name(2).ext" ... for
// which no directory entry exists.
std::string MakeUniqueFileName(const std::string& path, bool overwrite);

}  // namespace plenk
