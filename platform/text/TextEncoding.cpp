/*
 * Converts between UTF-8 and single-byte code pages or UTF-16, with the code point as the middle
 * step. Decoders build code points and hand them to AppendUtf8; encoders draw them from
 * NextCodePoint and look up a byte or write 16-bit units. Both single-byte directions rest on
 * ReadCharacter, so SingleByteOf finds a byte by testing what it would read as. The converters
 * report no failure and put in substitute characters instead, while IsUtf8 is the strict check. No
 * state is kept between calls.
 */
#include "platform/text/TextEncoding.h"

#include <cstdint>

namespace plenk::platform {
namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// ISO-8859-15's eight changes to ISO-8859-1.
constexpr struct {
    unsigned char byte;
    char32_t c;
} kLatin9[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
               {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};

// The character of byte `b` in the code page's own table.
char32_t DeclaredCharacter(unsigned char b, SingleByteCode code)
{
    // A zero entry fails this test and falls through to the byte's own number, so 0x81 gives
    // U+0081.
    if (code == SingleByteCode::Windows1252 && b >= 0x80 && b < 0xA0 && kHigh[b - 0x80]) return kHigh[b - 0x80];
    if (code == SingleByteCode::Latin9)
        for (const auto& change : kLatin9)
            if (change.byte == b) return change.c;
    return b;
}

// The character the program reads for byte `b`: 1252's in 0x80..0x9F for
// every code page.
char32_t ReadCharacter(unsigned char b, SingleByteCode code)
{
    // Byte 0x80 declared as Latin1 thus reads as U+20AC, not U+0080.
    return DeclaredCharacter(b, b >= 0x80 && b < 0xA0 ? SingleByteCode::Windows1252 : code);
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xC3 (0xC0 with the top bits, 3) and 0xA9 (0x80 with the low six, 0x29).
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t NextCodePoint(std::string_view utf8, size_t& i)
{
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // Moving one byte on even here keeps the callers' loops advancing; a lone 0xC3 at the end
    // gives one U+FFFD.
    if (len == 0 || i + len > utf8.size()) {
        ++i;
        return 0xFFFD;
    }
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    return c;
}

bool IsUtf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const size_t len = b < 0x80                 ? 1
                           : b >= 0xC2 && b <= 0xDF ? 2
                           : (b & 0xF0) == 0xE0     ? 3
                           : b >= 0xF0 && b <= 0xF4 ? 4
                                                    : 0;
        if (len == 0 || i + len > bytes.size()) return false;
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Two-byte forms need no minimum, as the leads 0xC0 and 0xC1 were refused above. E0 80 80
        // decodes to 0, below 0x800, and fails here.
        const char32_t least = len == 3 ? 0x800 : len == 4 ? 0x10000 : 0;
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
        i += len;
    }
    return true;
}

std::string SingleByteToUtf8(std::string_view bytes, SingleByteCode code)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) AppendUtf8(out, ReadCharacter(b, code));
    return out;
}

int SingleByteOf(char32_t c, SingleByteCode code, bool everyReader)
{
    if (c < 0x80) return static_cast<int>(c);
    // The bytes that can read as `c`: its own number, one of 1252's
    // 0x80..0x9F, or one that ISO-8859-15 changed. A byte every reader agrees
    // on comes first.
    for (const bool declared : {true, false}) {
        // The first pass wants a byte whose declared and read characters agree; the second accepts
        // the read one alone. U+20AC in Latin9 gives 0xA4 in the first pass, although 0x80 reads
        // as it too. In Latin1 only the second pass finds 0x80, so with everyReader the result is
        // -1.
        if (!declared && everyReader) break;
        auto readsAsC = [&](unsigned b) {
            const auto byte = static_cast<unsigned char>(b);
            return ReadCharacter(byte, code) == c && (!declared || DeclaredCharacter(byte, code) == c);
        };
        // A character's own number may be taken by another: in Latin9 0xA4 reads as U+20AC, so
        // U+00A4 finds no byte.
        if (c <= 0xFF && readsAsC(c)) return static_cast<int>(c);
        for (unsigned b = 0x80; b < 0xA0; ++b)
            if (readsAsC(b)) return static_cast<int>(b);
        for (const auto& change : kLatin9)
            if (readsAsC(change.byte)) return change.byte;
    }
    return -1;
}

std::string Utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const int b = SingleByteOf(NextCodePoint(utf8, i), SingleByteCode::Windows1252, true);
        out += b >= 0 ? static_cast<char>(b) : '?';
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view utf16, bool bigEndian)
{
    auto unit = [&](size_t i) -> char32_t {
        auto hi = static_cast<unsigned char>(utf16[i + (bigEndian ? 0 : 1)]);
        auto lo = static_cast<unsigned char>(utf16[i + (bigEndian ? 1 : 0)]);
        return (char32_t(hi) << 8) | lo;
    };
    std::string out;
    out.reserve(utf16.size());
    // A last odd byte is left out, as it makes no whole unit.
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        char32_t c = unit(i);
        // The bound asks for both bytes of the second unit; a high surrogate at the very end goes
        // to the branch for unpaired ones.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < utf16.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // Only the high half is replaced; i stays, so the following unit is still read on
                // its own.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    auto put = [&](char32_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = NextCodePoint(utf8, i);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits (0x3D) make 0xD83D and whose low ten (0x200)
            // make 0xDE00.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::string WideToUtf8(std::wstring_view wide)
{
    std::string out;
    // Each wchar_t counts as a whole code point; surrogate pairs are not joined here.
    for (wchar_t c : wide) AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

}  // namespace plenk::platform
