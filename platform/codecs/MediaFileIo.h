#pragma once
// Positioned reads of media files, shared by the readers and checkers of the
// watermark and audio libraries.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace plenk::codecs {

// Reads up to `n` bytes at `offset`. False on a seek or read error; `got` is
// short at the end of the file and 0 for an offset before its start.
bool ReadFileAt(std::FILE* file, std::int64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t& got);

// Length of the open file, 0 when it cannot be told; the position is kept.
std::uint64_t FileSizeOf(std::FILE* file);

}  // namespace plenk::codecs
