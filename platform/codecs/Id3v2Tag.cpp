#include "platform/codecs/Id3v2Tag.h"

#include <cstring>

namespace plenk::codecs {

std::int64_t Id3v2TagSize(const std::uint8_t* h, std::size_t got)
{
    if (got < kId3v2HeaderBytes || std::memcmp(h, "ID3", 3) != 0) return 0;
    // Seven bits per byte, so that the size never looks like a frame sync.
    const std::int64_t body = (h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F);
    const bool footer = h[3] == 4 && (h[5] & 0x10) != 0;
    return static_cast<std::int64_t>(kId3v2HeaderBytes) * (footer ? 2 : 1) + body;
}

}  // namespace plenk::codecs
