#pragma once
// The parts of a slash-separated path, as the system names its files.
#include <string>

namespace plenk::platform {

// What follows the last '/', or the whole path when it has none.
inline std::string NameAfterLastSlash(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder holding `path`: what comes before the last '/', "/" for a file
// at the root, "." when the path has no '/'.
inline std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace plenk::platform
