/*
 * Builds URL text byte by byte at two strengths: PercentEncode suits a single value and escapes
 * even delimiters, while EscapeUrlPath suits an assembled path and keeps them.
 */
#include "core/http/UrlText.h"

namespace plenk {
namespace {

const char kHex[] = "0123456789ABCDEF";

// The high four bits come first, so 0x2B gives "%2B"; the byte is unsigned because a negative one
// would index outside kHex.
void AppendEscaped(std::string& out, unsigned char c)
{
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool MayNotStandInUrl(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string PercentEncode(const std::string& value)
{
    std::string out;
    // An escaped byte takes three characters, so this is the longest possible result.
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        if (IsUnreserved(c))
            out += static_cast<char>(c);
        else
            AppendEscaped(out, c);
    }
    return out;
}

std::string EscapeUrlPath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        // "%" passes, so a "%20" already in the path does not become "%2520".
        if (MayNotStandInUrl(c))
            AppendEscaped(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string MaskToken(const std::string& token) { return token.substr(0, 4) + "..."; }

}  // namespace plenk
