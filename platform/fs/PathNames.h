#pragma once
// The last element of a slash-separated path, as the system names its files.
#include <string>

namespace plenk::platform {

// What follows the last '/', or the whole path when it has none.
inline std::string NameAfterLastSlash(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace plenk::platform
