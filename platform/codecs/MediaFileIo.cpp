/*
 * Reads at given offsets and measures length on a caller's open stream: a read moves its position,
 * measuring puts it back.
 */
#include "platform/codecs/MediaFileIo.h"

namespace plenk::codecs {

bool ReadFileAt(std::FILE* file, std::int64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    got = 0;
    if (offset < 0) return true;  // before the start of the file: nothing there
    if (fseeko(file, offset, SEEK_SET) != 0) return false;
    got = std::fread(buffer, 1, n, file);
    // A short read at the end of the file is still a success; `got` tells it.
    return !std::ferror(file);
}

std::uint64_t FileSizeOf(std::FILE* file)
{
    const off_t here = ftello(file);
    if (fseeko(file, 0, SEEK_END) != 0) return 0;
    const off_t size = ftello(file);
    fseeko(file, here, SEEK_SET);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace plenk::codecs
