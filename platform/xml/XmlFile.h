#pragma once
#include <pugixml.hpp>
#include <string>

namespace plenk::platform {

// An XML document loaded whole from a file and saved whole back, the way the
// settings and delivery files are handled: the text outside the elements we
// touch (declaration, comments, indentation, line ends) is written back as it
// was read, in the file's own encoding. Read and kept: UTF-8, UTF-16 LE and
// BE (by byte-order mark), and the encoding a declaration names: the
// single-byte code pages of the program's own tables (Windows-1252, or
// ISO-8859-1 or -15, each kept as declared), US-ASCII, and any other
// encoding the C library's iconv converts faithfully (ISO-8859-2, KOI8-R
// ...), also after white space, and after a UTF-8 byte-order mark when the
// bytes cannot be UTF-8. A character the declared encoding cannot hold is
// saved as a character reference; where none can stand (a comment, say) the
// declaration is changed to UTF-8 with every value kept. A declared encoding
// the program cannot read faithfully (unknown to iconv, or bytes that are not
// in it) is read as UTF-8 and never saved over. Where a byte-order mark
// decided the encoding, the declaration is made to name it, so that other
// readers read what is saved as we do. A save writes only text that loads
// back as the same document; saving is atomic (temp file + rename).
class XmlFile final {
public:
    // Ascii: declared US-ASCII. Named: another declared encoding, converted
    // by iconv. Unsaved: a declared encoding the program cannot read
    // faithfully, so never saves.
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1252, Latin1, Latin9, Ascii, Named, Unsaved };

    bool Load(const std::string& path, std::string* error = nullptr);
    bool LoadText(const std::string& bytes, std::string* error = nullptr);
    bool Save(const std::string& path, std::string* error = nullptr) const;
    // The file's bytes in its own encoding; false (and no text) when the
    // encoding cannot carry the document so that it loads back the same.
    bool SaveToText(std::string& text, std::string* error = nullptr) const;

    pugi::xml_document& doc() { return m_doc; }
    const pugi::xml_document& doc() const { return m_doc; }
    Encoding encoding() const { return m_encoding; }

    // The first element that the XPath selects, or a null node.
    pugi::xml_node SelectElement(const std::string& xpath) const;

private:
    std::string Utf8Text() const;
    std::string FromDeclaredEncoding(std::string_view bytes);
    std::string ToDeclaredEncoding(const std::string& utf8) const;
    bool ReadsBackAs(const std::string& text, Encoding encoding, const std::string& utf8) const;
    std::string DeclaringUtf8(std::string utf8) const;
    void DeclareMarkedEncoding();

    pugi::xml_document m_doc;
    Encoding m_encoding = Encoding::Utf8;
    bool m_bom = false;
    // The declared name of an Ascii, Named or Unsaved encoding, and for
    // Unsaved why its bytes cannot be read faithfully (", which ...").
    std::string m_encodingName;
    std::string m_unsavedReason;
    // White space before the first node, which the parser does not keep.
    std::string m_leading;
    // White space outside the root that the parser does not keep as nodes.
    std::string m_afterDeclaration;
    std::string m_trailer;
};

// Text of an element: the concatenation of its character data, as the
// Windows DOM's text property returns it.
std::string ElementText(const pugi::xml_node& node);

// Replaces the element's whole content with one text node.
void SetElementText(pugi::xml_node node, const std::string& text);

}  // namespace plenk::platform
