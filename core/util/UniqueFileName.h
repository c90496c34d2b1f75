#pragma once
#include <cstddef>
#include <string>

namespace plenk {

// The longest file name (one path component) the file systems take, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// `path` with `suffix` put before the extension of its file name, the name
// part before the extension cut (at a whole UTF-8 character) so that the
// file name fits kMaxFileNameBytes. The folders are left as they are; a path
// whose name fits and an empty suffix come back unchanged.
std::string FitFileName(const std::string& path, const std::string& suffix = {});

// The path at which a new file may be written, its name fitted first: with
// `overwrite` that path itself (the writer replaces the old file once the new
// one is complete); otherwise the first of "name.ext", "name(1).ext",
// "name(2).ext" ... (each fitted) for which no directory entry exists.
std::string MakeUniqueFileName(const std::string& path, bool overwrite);

}  // namespace plenk
