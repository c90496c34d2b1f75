#pragma once
#include <QColor>
#include <cstdint>

namespace plenk {

// Colours are kept as COLORREF values (0x00BBGGRR).
constexpr std::uint32_t kWindowBackground = 0xDDDDDD;
constexpr std::uint32_t kMenuBackground = 0x666666;
constexpr std::uint32_t kColorKey = 0xFF00FF;

inline QColor ColorFromColorRef(std::uint32_t colorRef)
{
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

}  // namespace plenk
