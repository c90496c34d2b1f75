#pragma once
#include <string>
#include <string_view>

namespace plenk::platform {

// Standard Base64 (RFC 4648 alphabet, "=" padding) on one line, never broken.
std::string Base64Encode(std::string_view bytes);

// Decodes padded or unpadded text; false (and `bytes` empty) when the text
// holds anything outside the alphabet or has an impossible length.
bool Base64Decode(std::string_view text, std::string& bytes);

}  // namespace plenk::platform
