#include "watermark/QelDll/library/WaveFormat.h"

namespace qel {

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::uint16_t kExtensible = 0xFFFE;

}  // namespace

std::uint64_t WaveFormat::ByteRate() const
{
    return static_cast<std::uint64_t>(bitsPerSample / 8) * channels * sampleRate;
}

bool WaveFormat::Markable() const
{
    return formatTag == 1 && (bitsPerSample == 16 || bitsPerSample == 24) && (channels == 1 || channels == 2) &&
           sampleRate >= 8000 && sampleRate <= 384000;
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
