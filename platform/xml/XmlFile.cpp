#include "platform/xml/XmlFile.h"

#include "platform/fs/AtomicFile.h"
#include "platform/text/NamedEncoding.h"
#include "platform/text/TextEncoding.h"
#include "platform/xml/XmlCodePage.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <string_view>

namespace plenk::platform {
namespace {

// Keep whitespace, comments, processing instructions and the declaration so
// that a save writes back what was read. Line ends are left alone too.
constexpr unsigned kParseFlags = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
constexpr unsigned kSaveFlags = pugi::format_raw | pugi::format_no_empty_element_tags | pugi::format_no_declaration;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t LeadingBlanks(std::string_view text)
{
    size_t n = 0;
    while (n < text.size() && IsBlank(text[n])) ++n;
    return n;
}

// Whether a declared encoding name is the one a byte-order mark decided.
bool NamesMarkedEncoding(std::string declared, XmlFile::Encoding marked)
{
    std::transform(declared.begin(), declared.end(), declared.begin(), [](unsigned char c) { return std::tolower(c); });
    if (marked == XmlFile::Encoding::Utf8) return declared == "utf-8" || declared == "utf8";
    return declared.starts_with("utf-16") || declared.starts_with("utf16");
}

constexpr struct {
    XmlFile::Encoding encoding;
    SingleByteCode code;
} kSingleByteEncodings[] = {
    {XmlFile::Encoding::Windows1252, SingleByteCode::Windows1252},
    {XmlFile::Encoding::Latin1, SingleByteCode::Latin1},
    {XmlFile::Encoding::Latin9, SingleByteCode::Latin9},
};

XmlFile::Encoding EncodingOf(SingleByteCode code)
{
    for (const auto& pair : kSingleByteEncodings)
        if (pair.code == code) return pair.encoding;
    return XmlFile::Encoding::Utf8;
}

std::optional<SingleByteCode> SingleByteCodeOf(XmlFile::Encoding encoding)
{
    for (const auto& pair : kSingleByteEncodings)
        if (pair.encoding == encoding) return pair.code;
    return std::nullopt;
}

}  // namespace

bool XmlFile::Load(const std::string& path, std::string* error)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    return LoadText(bytes, error);
}

bool XmlFile::LoadText(const std::string& bytes, std::string* error)
{
    m_doc.reset();
    m_bom = false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();

    // Everything is parsed as UTF-8; the file's own encoding comes back on save.
    m_encodingName.clear();
    m_unsavedReason.clear();
    std::string utf8;
    bool markDecided = false;  // a byte-order mark gave the encoding the bytes are in
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        // The mark decides over the declaration: an editor's "UTF-8 with BOM"
        // save keeps the declaration it found. Only bytes that cannot be
        // UTF-8 are in the encoding the declaration names (some writers put
        // the mark before a declaration of their code page).
        m_bom = true;
        const std::string_view rest = std::string_view(bytes).substr(3);
        markDecided = IsUtf8(rest);
        if (markDecided) {
            m_encoding = Encoding::Utf8;
            utf8 = rest;
        } else {
            utf8 = FromDeclaredEncoding(rest);
        }
    } else if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        m_encoding = b[0] == 0xFE ? Encoding::Utf16BE : Encoding::Utf16LE;
        m_bom = true;
        markDecided = true;
        utf8 = Utf16ToUtf8(std::string_view(bytes).substr(2), m_encoding == Encoding::Utf16BE);
    } else if (n >= 2 && ((b[0] == '<' && b[1] == 0) || (b[0] == 0 && b[1] == '<'))) {
        m_encoding = b[0] == 0 ? Encoding::Utf16BE : Encoding::Utf16LE;
        utf8 = Utf16ToUtf8(bytes, m_encoding == Encoding::Utf16BE);
    } else {
        utf8 = FromDeclaredEncoding(bytes);
    }

    pugi::xml_parse_result result = m_doc.load_buffer(utf8.data(), utf8.size(), kParseFlags, pugi::encoding_utf8);
    if (!result) {
        if (error) *error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        return false;
    }
    if (!m_doc.document_element()) {
        if (error) *error = "no root element";
        return false;
    }

    // The parser keeps no white space before the first node: it is written back from here.
    m_leading = utf8.substr(0, LeadingBlanks(utf8));
    m_afterDeclaration.clear();
    if (utf8.compare(m_leading.size(), 5, "<?xml") == 0) {
        size_t at = utf8.find("?>") + 2;
        while (at < utf8.size() && IsBlank(utf8[at])) m_afterDeclaration += utf8[at++];
    }
    size_t end = utf8.size();
    while (end > 0 && IsBlank(utf8[end - 1])) --end;
    m_trailer = utf8.substr(end);
    if (markDecided) DeclareMarkedEncoding();
    return true;
}

// The text of bytes in the encoding their declaration names, and that
// encoding; bytes without a declaration, or declaring a Unicode encoding,
// are UTF-8.
std::string XmlFile::FromDeclaredEncoding(std::string_view bytes)
{
    const DeclaredEncoding declared = ReadDeclaredEncoding(bytes);
    m_encoding = Encoding::Utf8;
    switch (declared.kind) {
        case DeclaredEncoding::Kind::None:
        case DeclaredEncoding::Kind::Unicode:
            return std::string(bytes);
        case DeclaredEncoding::Kind::SingleByte:
            m_encoding = EncodingOf(declared.code);
            return SingleByteToUtf8(bytes, declared.code);
        case DeclaredEncoding::Kind::Ascii:
            m_encodingName = declared.name;
            // Earlier versions of this program saved UTF-8 under this
            // declaration: such bytes are read as it wrote them.
            if (IsUtf8(bytes)) {
                m_encoding = Encoding::Ascii;
                return std::string(bytes);
            }
            m_unsavedReason = "but holds bytes that are neither ASCII nor UTF-8";
            break;
        case DeclaredEncoding::Kind::Other: {
            m_encodingName = declared.name;
            const std::optional<NamedEncoding> named = NamedEncoding::Open(declared.name);
            const std::optional<std::string> text = named ? named->Decode(bytes) : std::nullopt;
            if (text) {
                m_encoding = Encoding::Named;
                return *text;
            }
            m_unsavedReason = named ? "but holds bytes that are not in it" : "which this program cannot convert";
            break;
        }
    }
    // Read as before, so that nothing the file holds is lost; never saved.
    m_encoding = Encoding::Unsaved;
    return std::string(bytes);
}

void XmlFile::DeclareMarkedEncoding()
{
    // Other readers take the declaration after the mark: one that names
    // another encoding would have them read what we write as that encoding.
    const pugi::xml_node declaration = m_doc.first_child();
    if (declaration.type() != pugi::node_declaration) return;
    pugi::xml_attribute encoding = declaration.attribute("encoding");
    if (!encoding || NamesMarkedEncoding(encoding.value(), m_encoding)) return;
    encoding.set_value(m_encoding == Encoding::Utf8 ? "UTF-8" : "UTF-16");
}

std::string XmlFile::Utf8Text() const
{
    std::ostringstream out;
    m_doc.save(out, "", kSaveFlags, pugi::encoding_utf8);
    std::string utf8 = out.str();
    if (!m_afterDeclaration.empty() && m_doc.first_child().type() == pugi::node_declaration) {
        size_t at = utf8.find("?>");
        if (at != std::string::npos) utf8.insert(at + 2, m_afterDeclaration);
    }
    return m_leading + utf8 + m_trailer;
}

// The document's text in its encoding, without a byte-order mark.
std::string XmlFile::ToDeclaredEncoding(const std::string& utf8) const
{
    if (const std::optional<SingleByteCode> singleByte = SingleByteCodeOf(m_encoding))
        return Utf8ToSingleByteXml(utf8, *singleByte);
    if (m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE)
        return Utf8ToUtf16(utf8, m_encoding == Encoding::Utf16BE);
    if (m_encoding == Encoding::Ascii) {
        return Utf8ToDeclaredXml(utf8, [](char32_t c, bool, std::string& out) {
            if (c >= 0x80) return false;
            out += static_cast<char>(c);
            return true;
        });
    }
    if (m_encoding == Encoding::Named) {
        const std::optional<NamedEncoding> named = NamedEncoding::Open(m_encodingName);
        if (!named) return {};  // the load opened it: the read-back check refuses
        // Whole, as it was read (an encoding with shift states keeps its
        // runs); character by character only to put references in.
        if (std::optional<std::string> whole = named->EncodeText(utf8)) return *whole;
        return Utf8ToDeclaredXml(
            utf8, [&named](char32_t c, bool, std::string& out) { return named->EncodeCharacter(c, out); });
    }
    return utf8;
}

// Whether `text` loads as `utf8` in `encoding`, with the mark as it was:
// else the next load would see other values (a declaration that names
// another encoding than the bytes are in, say).
bool XmlFile::ReadsBackAs(const std::string& text, Encoding encoding, const std::string& utf8) const
{
    XmlFile again;
    return again.LoadText(text) && again.m_encoding == encoding && again.m_bom == m_bom && again.Utf8Text() == utf8;
}

// The text with a declaration that names UTF-8.
std::string XmlFile::DeclaringUtf8(std::string utf8) const
{
    const std::size_t start = m_leading.size();
    const std::size_t end = utf8.find("?>", start);
    if (utf8.compare(start, 5, "<?xml") != 0 || end == std::string::npos) return utf8;
    const std::size_t value = utf8.find(" encoding=\"", start);
    if (value == std::string::npos || value > end) return utf8;
    const std::size_t from = value + 11;
    const std::size_t close = utf8.find('"', from);
    if (close < end) utf8.replace(from, close - from, "UTF-8");
    return utf8;
}

bool XmlFile::SaveToText(std::string& text, std::string* error) const
{
    text.clear();
    if (m_encoding == Encoding::Unsaved) {
        if (error)
            *error = "the file declares the encoding " + m_encodingName + ", " + m_unsavedReason +
                     ": it is not saved, so that it stays as it was";
        return false;
    }
    const std::string utf8 = Utf8Text();
    const std::string bom = !m_bom                                 ? std::string()
                            : m_encoding == Encoding::Utf16LE ? std::string("\xFF\xFE")
                            : m_encoding == Encoding::Utf16BE ? std::string("\xFE\xFF")
                                                              : std::string("\xEF\xBB\xBF");
    // Whatever the encoding, only text that the next load reads as this very
    // document is written.
    text = bom + ToDeclaredEncoding(utf8);
    if (ReadsBackAs(text, m_encoding, utf8)) return true;
    // A declared US-ASCII or iconv encoding that cannot carry the document
    // (a character outside any value, where no reference can stand) gives
    // way to UTF-8, with every value as it is.
    if (m_encoding == Encoding::Ascii || m_encoding == Encoding::Named) {
        const std::string asUtf8 = DeclaringUtf8(utf8);
        text = bom + asUtf8;
        if (asUtf8 != utf8 && IsUtf8(asUtf8) && ReadsBackAs(text, Encoding::Utf8, asUtf8)) return true;
    }
    if (error)
        *error = SingleByteCodeOf(m_encoding)
                     ? "the document holds characters that its declared code page cannot keep in place"
                 : m_encodingName.empty()
                     ? "the document would not read back as it is"
                     : "the document would not read back as it is, neither in its declared encoding " + m_encodingName +
                           " nor in UTF-8";
    text.clear();
    return false;
}

bool XmlFile::Save(const std::string& path, std::string* error) const
{
    std::string text;
    return SaveToText(text, error) && WriteFileAtomically(path, text, error);
}

pugi::xml_node XmlFile::SelectElement(const std::string& xpath) const
{
    try {
        return m_doc.select_node(xpath.c_str()).node();
    } catch (const pugi::xpath_exception&) {
        return {};
    }
}

std::string ElementText(const pugi::xml_node& node)
{
    // Walked in document order without recursion: a reply nested thousands of
    // levels deep must not exhaust the stack.
    std::string text;
    pugi::xml_node child = node.first_child();
    while (child) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
        if (child.type() == pugi::node_element && child.first_child()) {
            child = child.first_child();
            continue;
        }
        while (child && !child.next_sibling() && child != node) child = child.parent();
        if (!child || child == node) break;
        child = child.next_sibling();
    }
    return text;
}

void SetElementText(pugi::xml_node node, const std::string& text)
{
    while (node.first_child()) node.remove_child(node.first_child());
    node.append_child(pugi::node_pcdata).set_value(text.c_str());
}

}  // namespace plenk::platform
