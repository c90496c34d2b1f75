#pragma once
#include <string>
#include <string_view>

namespace plenk {

// The MIME type of picture bytes, told by their signature (JPEG, PNG, GIF,
// BMP, WebP); "image/" (type unknown, as ID3 allows) for anything else.
std::string ImageMimeType(std::string_view bytes);

}  // namespace plenk
