#pragma once
#include "platform/text/TextEncoding.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plenk::platform {

// What the XML declaration at the start of `bytes` (white space may come
// first) says of the encoding.
struct DeclaredEncoding {
    enum class Kind {
        None,        // no declaration, or no encoding in it
        Unicode,     // UTF-8, UTF-16 or UTF-32 under one of their names
        SingleByte,  // a code page of the program's own tables (`code`)
        Ascii,       // US-ASCII under one of its names
        Other,       // any other name, for iconv to know or not
    } kind = Kind::None;
    SingleByteCode code = SingleByteCode::Windows1252;
    std::string name;  // as the declaration spells it
};
DeclaredEncoding ReadDeclaredEncoding(std::string_view bytes);

// The single-byte code page that the declaration names; none for any other
// encoding or without a declaration.
std::optional<SingleByteCode> DeclaredSingleByteCode(std::string_view bytes);

// Appends the bytes of `c` in the target encoding, or returns false when it
// has none. `everyReader`: only bytes that every reader of the encoding reads
// as `c` will do; without it, also bytes that only this program reads so.
using CharacterWriter = std::function<bool(char32_t c, bool everyReader, std::string& out)>;

// A saved document (UTF-8 markup) in the encoding `write` gives. A character
// the encoding cannot hold becomes a "&#N;" reference in character data and
// attribute values, where every reader reads it as that character.
// Elsewhere (names, comments, CDATA, processing instructions, the document
// type) a reference would be read as its own text: there a character keeps
// the bytes the program reads it from, and one without any is left as a
// reference for the caller's read-back check to refuse.
std::string Utf8ToDeclaredXml(std::string_view utf8, const CharacterWriter& write);
std::string Utf8ToSingleByteXml(std::string_view utf8, SingleByteCode code);

}  // namespace plenk::platform
