/*
 * Holds the character tests behind the editors' checks; equality and the multi-value test both
 * rest on the prefix comparison.
 */
#include "upload/metadata/editor/MetaDataText.h"

#include <cctype>

namespace plenk {

namespace {
// Explicit ranges keep the result independent of the locale, so accented letters fail.
bool IsAsciiLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
// The cast matters because std::tolower is undefined for negative values other than EOF, which a
// plain char may hold.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

bool IsAlphaNumericText(const std::string& text)
{
    for (char c : text)
        if (!IsAsciiLetterOrDigit(c)) return false;
    return true;
}

bool IsBlankText(const std::string& text)
{
    return text.size() <= 3 && text.find_first_not_of(' ') == std::string::npos;
}

bool IsMultiValuesText(const std::string& text) { return EqualsIgnoringCase(text, kMultiValues); }

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    // With equal lengths a matching prefix is the whole text.
    return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

}  // namespace plenk
