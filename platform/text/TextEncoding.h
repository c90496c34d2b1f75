#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace plenk::platform {

// Single-byte code pages to and from UTF-8, which is what the programs hold
// inside: Windows-1252 (the "ANSI" code page of the settings files written
// on Windows) and ISO-8859-1 and -15, the names such files are also
// declared with. Those were written with 1252 bytes in 0x80..0x9F, where
// their own tables have the C1 controls, and are read with them. The five
// bytes 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for
// U+0081..U+009D of their own number, both ways.
enum class SingleByteCode { Windows1252, Latin1, Latin9 };

std::string SingleByteToUtf8(std::string_view bytes, SingleByteCode code);

// The byte of `code` for `c`, or -1. With `everyReader`, only a byte that
// every reader of the code page reads as `c` (so for ISO-8859-1 and -15 not
// the 1252 bytes in 0x80..0x9F); without it, also one that only
// SingleByteToUtf8 reads as `c`.
int SingleByteOf(char32_t c, SingleByteCode code, bool everyReader);

// Appends the UTF-8 bytes of `c`.
void AppendUtf8(std::string& out, char32_t c);

// The code point of the UTF-8 sequence at `i`, moving `i` past it; a
// malformed byte gives U+FFFD.
char32_t NextCodePoint(std::string_view utf8, std::size_t& i);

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
