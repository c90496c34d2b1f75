/*
 * Finds out which encoding an XML declaration names, and writes UTF-8 markup in another encoding
 * so that the markup keeps its meaning. For reading, the raw name is cut out of the declaration
 * and sorted by the lower-case name tables. For writing, one scan follows the structure of the
 * markup, hands characters to a CharacterWriter and falls back to a numeric reference when the
 * writer has no bytes for one. The single-byte functions are thin layers over these two, and
 * nothing is kept between calls.
 */
#include "platform/xml/XmlCodePage.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace plenk::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The names other XML readers know for each code page, lower case.
constexpr struct {
    std::string_view name;
    SingleByteCode code;
} kNames[] = {
    {"windows-1252", SingleByteCode::Windows1252},
    {"cp1252", SingleByteCode::Windows1252},
    {"iso-8859-1", SingleByteCode::Latin1},
    {"iso_8859-1", SingleByteCode::Latin1},
    {"iso8859-1", SingleByteCode::Latin1},
    {"iso_8859-1:1987", SingleByteCode::Latin1},
    {"latin1", SingleByteCode::Latin1},
    {"latin-1", SingleByteCode::Latin1},
    {"l1", SingleByteCode::Latin1},
    {"iso-ir-100", SingleByteCode::Latin1},
    {"cp819", SingleByteCode::Latin1},
    {"ibm819", SingleByteCode::Latin1},
    {"csisolatin1", SingleByteCode::Latin1},
    {"iso-8859-15", SingleByteCode::Latin9},
    {"iso_8859-15", SingleByteCode::Latin9},
    {"iso8859-15", SingleByteCode::Latin9},
    {"iso_8859-15:1998", SingleByteCode::Latin9},
    {"latin-9", SingleByteCode::Latin9},
    {"latin9", SingleByteCode::Latin9},
    {"iso-ir-203", SingleByteCode::Latin9},
};

// The names of US-ASCII, lower case.
constexpr std::string_view kAsciiNames[] = {
    "us-ascii",         "ascii",    "us",     "iso646-us", "ansi_x3.4-1968", "ansi_x3.4-1986",
    "iso_646.irv:1991", "iso-ir-6", "ibm367", "cp367",     "csascii",
};

// The Unicode encodings' names (a lower-case start): their files are read
// by byte-order mark or as UTF-8.
constexpr std::string_view kUnicodeNames[] = {"utf-8", "utf8", "utf-16", "utf16", "utf-32",        "utf32",
                                              "ucs-2", "ucs2", "ucs-4",  "ucs4",  "iso-10646-ucs-"};

// The value of the declaration's encoding="..." (or '...'), as written.
std::optional<std::string> DeclaredEncodingName(std::string_view bytes)
{
    while (!bytes.empty() && IsBlank(bytes.front())) bytes.remove_prefix(1);
    // Both conditions guard the cut below: without the "?>" there would be no end to cut at, and
    // the search for "encoding" could run on into the document.
    const auto end = bytes.find("?>");
    if (!bytes.starts_with("<?xml") || end == std::string_view::npos) return std::nullopt;
    const std::string declaration(bytes.substr(0, end));
    // The search uses a lower-case copy, while the value is taken from the original to keep its
    // spelling. Lowering goes byte by byte, so a position found in one string holds in the other.
    std::string lower = declaration;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto at = lower.find("encoding");
    if (at == std::string::npos) return std::nullopt;
    at += 8;
    while (at < declaration.size() && IsBlank(declaration[at])) ++at;
    if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
    ++at;
    while (at < declaration.size() && IsBlank(declaration[at])) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return std::nullopt;
    // The value ends at the same kind of quote that opened it. In <?xml encoding='l1' the quotes
    // stand at 15 and 18, so two characters are taken from 16.
    const auto close = declaration.find(declaration[at], at + 1);
    if (close == std::string::npos) return std::nullopt;
    return declaration.substr(at + 1, close - at - 1);
}

// Markup where a reference would be read as its own text, from its opening
// to its end.
constexpr struct {
    // No opening is the start of another, so the order of the entries does not matter; a new one
    // that breaks this must stand before the shorter one.
    std::string_view opening, end;
} kOpaque[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};

}  // namespace

DeclaredEncoding ReadDeclaredEncoding(std::string_view bytes)
{
    DeclaredEncoding declared;
    const std::optional<std::string> name = DeclaredEncodingName(bytes);
    if (!name) return declared;
    declared.name = *name;
    std::string lower = *name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A name was found, so the kind is Other until a table knows it; even an empty value ends as
    // Other, not None. The tables share no name, and if one were added to two of them, the later
    // loop would win.
    declared.kind = DeclaredEncoding::Kind::Other;
    for (const auto& known : kNames) {
        if (known.name != lower) continue;
        declared.kind = DeclaredEncoding::Kind::SingleByte;
        declared.code = known.code;
    }
    for (const std::string_view ascii : kAsciiNames)
        if (ascii == lower) declared.kind = DeclaredEncoding::Kind::Ascii;
    // A matching start is enough here, so "utf-16le" and "iso-10646-ucs-2" count as Unicode too.
    for (const std::string_view unicode : kUnicodeNames)
        if (lower.starts_with(unicode)) declared.kind = DeclaredEncoding::Kind::Unicode;
    return declared;
}

std::optional<SingleByteCode> DeclaredSingleByteCode(std::string_view bytes)
{
    const DeclaredEncoding declared = ReadDeclaredEncoding(bytes);
    // The code field holds Windows1252 even when no code page was recognised, so the kind must be
    // checked first.
    if (declared.kind != DeclaredEncoding::Kind::SingleByte) return std::nullopt;
    return declared.code;
}

std::string Utf8ToSingleByteXml(std::string_view utf8, SingleByteCode code)
{
    return Utf8ToDeclaredXml(utf8, [code](char32_t c, bool everyReader, std::string& out) {
        // A negative result stands for no byte; returning false then makes the scan write a
        // reference.
        const int byte = SingleByteOf(c, code, everyReader);
        if (byte < 0) return false;
        out += static_cast<char>(byte);
        return true;
    });
}

std::string Utf8ToDeclaredXml(std::string_view utf8, const CharacterWriter& write)
{
    enum class Part { Text, Tag, Opaque, DocumentType } part = Part::Text;
    std::string_view opaqueEnd;
    char quote = 0;       // the quote of the attribute value or literal the scan is in
    int subsetDepth = 0;  // brackets of the document type's internal subset
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::string_view rest = utf8.substr(i);
        const char next = rest.front();
        // Looked for before anything else, because only the end marker leaves an opaque part: a
        // "<" or a quote inside a comment has no meaning.
        if (part == Part::Opaque && rest.starts_with(opaqueEnd)) {
            out += opaqueEnd;
            i += opaqueEnd.size();
            part = Part::Text;
            continue;
        }
        if (part == Part::Text && next == '<') {
            // Comments and CDATA sections also start with "<!", so the table below has to override
            // this first choice.
            part = rest.starts_with("<!") ? Part::DocumentType : Part::Tag;
            subsetDepth = 0;
            std::size_t opening = 1;
            for (const auto& opaque : kOpaque) {
                if (!rest.starts_with(opaque.opening)) continue;
                part = Part::Opaque;
                opaqueEnd = opaque.end;
                // The whole opening is stepped over so that its own characters cannot count
                // towards the end: in "<!-->" the scan goes on at ">" and the comment is still
                // open.
                opening = opaque.opening.size();
                break;
            }
            out += rest.substr(0, opening);
            i += opening;
            continue;
        }
        // Quotes are followed so that the ">" in t="x>y" does not end the tag. In a document type
        // the brackets count as well, since declarations in the internal subset have a ">" of
        // their own. The part returns to Text only outside quotes, so quote is 0 whenever new
        // markup starts.
        if (part != Part::Text && part != Part::Opaque) {
            if (quote == 0 && (next == '"' || next == '\''))
                quote = next;
            else if (next == quote)
                quote = 0;
            else if (quote == 0 && part == Part::DocumentType && (next == '[' || next == ']'))
                subsetDepth += next == '[' ? 1 : -1;
            else if (quote == 0 && next == '>' && (part == Part::Tag || subsetDepth <= 0))
                part = Part::Text;
        }

        // The loop has no step of its own: NextCodePoint must move i past the character it reads.
        const char32_t c = NextCodePoint(utf8, i);
        const bool referable = part == Part::Text || (part == Part::Tag && quote != 0);
        // The number is the code point in decimal: a euro sign, U+20AC, becomes "&#8364;".
        if (!write(c, referable, out)) out += "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
    }
    return out;
}

}  // namespace plenk::platform
