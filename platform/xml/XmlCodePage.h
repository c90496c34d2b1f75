#pragma once
#include "platform/text/TextEncoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace plenk::platform {

// The single-byte code page that the XML declaration at the start of
// `bytes` (white space may come first) names; none for any other encoding
// or without a declaration.
std::optional<SingleByteCode> DeclaredSingleByteCode(std::string_view bytes);

// A saved document (UTF-8 markup) in a single-byte code page. A character
// the code page cannot hold becomes a "&#N;" reference in character data
// and attribute values, where every reader reads it as that character.
// Elsewhere (names, comments, CDATA, processing instructions, the document
// type) a reference would be read as its own text: there a character keeps
// the byte the program reads it from, and one without any byte is left as a
// reference for the caller's read-back check to refuse.
std::string Utf8ToSingleByteXml(std::string_view utf8, SingleByteCode code);

}  // namespace plenk::platform
