#pragma once
// printf-style formatting into a string, for the system's texts that carry
// numbers (progress lines, estimates, log lines).
#include <cstdio>
#include <string>

namespace plenk {

template <typename... Values>
std::string Formatted(const char* format, Values... values)
{
    const int size = std::snprintf(nullptr, 0, format, values...);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

}  // namespace plenk
