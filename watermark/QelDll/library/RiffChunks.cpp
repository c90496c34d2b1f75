/*
 * Decodes RIFF chunk headers and WAVE format fields, which are little-endian. ReadRiffWaveHeader
 * relies on ReadChunkHeader leaving the stream just behind the header it read. ParseFormatChunk
 * works on bytes already in memory and checks the size only for the extensible tag.
 */
#include "watermark/QelDll/library/RiffChunks.h"

#include <cstring>

namespace qel {

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    // The top byte is widened first, because shifting 0x80 or more by 24 would overflow an int.
    // Bytes 44 AC 00 00 give 0xAC44, which is 44100.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::uint16_t kExtensible = 0xFFFE;

}  // namespace

bool RiffChunk::Is(const char* name) const { return std::memcmp(id, name, 4) == 0; }

std::uint64_t WaveFormat::ByteRate() const
{
    // Widened before multiplying, so large fields cannot wrap at 32 bits: 16 bits, 2 channels and
    // 44100 give 176400.
    return static_cast<std::uint64_t>(bitsPerSample / 8) * channels * sampleRate;
}

bool WaveFormat::Markable() const
{
    return formatTag == 1 && (bitsPerSample == 16 || bitsPerSample == 24) && (channels == 1 || channels == 2) &&
           sampleRate >= 8000 && sampleRate <= 384000;
}

std::uint64_t FileSizeOf(std::FILE* file)
{
    const off_t here = ftello(file);
    // 0 stands for a failed seek as well as for an empty file.
    if (fseeko(file, 0, SEEK_END) != 0) return 0;
    const off_t size = ftello(file);
    // Puts the caller's read position back.
    fseeko(file, here, SEEK_SET);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

bool ReadChunkHeader(std::FILE* file, std::uint64_t offset, std::uint64_t fileSize, RiffChunk& chunk)
{
    std::uint8_t header[8];
    if (offset + 8 > fileSize || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fread(header, 1, 8, file) != 8)
        return false;
    std::memcpy(chunk.id, header, 4);
    chunk.size = Le32(header + 4);
    chunk.dataOffset = offset + 8;
    return true;
}

bool ReadRiffWaveHeader(std::FILE* file, std::uint64_t fileSize, RiffChunk& riff)
{
    char form[4];
    // The form type is read from offset 8, where the chunk header ended.
    if (!ReadChunkHeader(file, 0, fileSize, riff) || !riff.Is("RIFF") || std::fread(form, 1, 4, file) != 4)
        return false;
    return std::memcmp(form, "WAVE", 4) == 0;
}

WaveFormat ParseFormatChunk(const std::uint8_t* bytes, std::uint64_t size)
{
    WaveFormat format;
    format.formatTag = Le16(bytes);
    format.channels = Le16(bytes + 2);
    format.sampleRate = Le32(bytes + 4);
    format.bytesPerSecond = Le32(bytes + 8);
    format.blockAlign = Le16(bytes + 12);
    format.bitsPerSample = Le16(bytes + 14);
    // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the real tag.
    if (format.formatTag == kExtensible) format.formatTag = size >= 26 ? Le16(bytes + 24) : 0;
    return format;
}

}  // namespace qel
