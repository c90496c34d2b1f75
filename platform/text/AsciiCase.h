#pragma once
// Case folding of ASCII letters, byte by byte; other bytes stay as they are.
#include <algorithm>
#include <cctype>
#include <string>

namespace plenk::platform {

inline std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

inline std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace plenk::platform
