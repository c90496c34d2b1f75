#pragma once
// The ID3v2 tag at the start of an MP3 file, as the MP3 reader and the MP3
// checker find where the audio begins.
#include <cstddef>
#include <cstdint>

namespace plenk::codecs {

constexpr std::size_t kId3v2HeaderBytes = 10;

// Whole length of the tag whose header is the first `got` bytes of a file:
// the 10-byte header, the synchsafe size of its body and, when an ID3v2.4
// header sets the footer flag, the 10-byte footer. 0 when there is no tag.
std::int64_t Id3v2TagSize(const std::uint8_t* header, std::size_t got);

}  // namespace plenk::codecs
