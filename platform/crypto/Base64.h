#pragma once
#include <string>
#include <string_view>

namespace plenk::platform {

// Standard Base64 (RFC 4648 alphabet) on one line, never broken. The proxy
// header of the socket routes is sent without "=" padding; everything else
// keeps it.
std::string Base64Encode(std::string_view bytes, bool padding = true);

// Decodes padded or unpadded text; false (and `bytes` empty) when the text
// holds anything outside the alphabet or has an impossible length.
bool Base64Decode(std::string_view text, std::string& bytes);

}  // namespace plenk::platform
