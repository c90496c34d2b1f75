#pragma once
#include <string>
#include <string_view>

namespace plenk::platform {

// Windows-1252 (the "ANSI" code page of the settings files written on
// Windows) to and from UTF-8, which is what the programs hold inside. The
// five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for U+0081..U+009D of their own number, both ways.
std::string Cp1252ToUtf8(std::string_view cp1252);

// Characters that 1252 cannot hold become "&#N;" references: the converted
// text is XML markup, where that keeps them intact in character data and
// attribute values (not in names, CDATA or comments: XmlFile checks that).
std::string Utf8ToCp1252Xml(std::string_view utf8);

// For fixed 8-bit fields (WAV cart chunk): characters that 1252 cannot hold become "?".
std::string Utf8ToCp1252(std::string_view utf8);

// Whether the bytes are well-formed UTF-8 (no overlong form, surrogate or
// code point past U+10FFFF).
bool IsUtf8(std::string_view bytes);

// UTF-16 (little- or big-endian, no byte-order mark) to and from UTF-8.
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::string_view utf16, bool bigEndian);
std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian);

// wchar_t text (UTF-32 on Linux, as wide-character C interfaces hand it out) to UTF-8.
std::string WideToUtf8(std::wstring_view wide);

}  // namespace plenk::platform
