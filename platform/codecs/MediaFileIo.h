#pragma once
// Reading media files: positioned reads, the file's length and little-endian
// fields, shared by the readers and checkers of the watermark libraries.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace plenk::codecs {

// Reads up to `n` bytes at `offset`. False on a seek or read error; `got` is
// short at the end of the file and 0 for an offset before its start.
bool ReadFileAt(std::FILE* file, std::int64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t& got);

// Little-endian fields, as RIFF and APE tags store their numbers.
inline std::uint16_t LoadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t LoadLe32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Length of the open file, 0 when it cannot be told; the position is kept.
std::uint64_t FileSizeOf(std::FILE* file);

}  // namespace plenk::codecs
