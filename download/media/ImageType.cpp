/*
 * Tests the leading bytes against fixed signatures in turn; the first match decides.
 */
#include "download/media/ImageType.h"

namespace plenk {

std::string ImageMimeType(std::string_view bytes)
{
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        // Checked first, since substr throws when `at` is past the end.
        return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
    };
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    if (starts("BM")) return "image/bmp";
    // WAV and AVI also begin with RIFF, so bytes 8 to 11 decide.
    if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
    return "image/";
}

}  // namespace plenk
