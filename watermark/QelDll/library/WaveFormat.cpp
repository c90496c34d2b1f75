/*
 * Decodes the bytes of a format chunk into a WaveFormat and judges from the decoded fields whether
 * the engine can mark such audio.
 */
#include "watermark/QelDll/library/WaveFormat.h"

#include "platform/codecs/MediaFileIo.h"

namespace qel {

namespace {

using plenk::codecs::LoadLe16;
using plenk::codecs::LoadLe32;

constexpr std::uint16_t kExtensible = 0xFFFE;

}  // namespace

std::uint64_t WaveFormat::ByteRate() const
{
    // The file's own bytesPerSecond is not used. The cast comes first so that the product is
    // formed in 64 bits: 24-bit stereo at 48000 Hz gives 3 * 2 * 48000 = 288000.
    return static_cast<std::uint64_t>(bitsPerSample / 8) * channels * sampleRate;
}

bool WaveFormat::Markable() const
{
    return formatTag == 1 && (bitsPerSample == 16 || bitsPerSample == 24) && (channels == 1 || channels == 2) &&
           sampleRate >= 8000 && sampleRate <= 384000;
}

// An extensible chunk under 26 bytes has no room for the sub-format tag at offset 24; it gets tag
// 0, which Markable refuses.
WaveFormat ParseFormatChunk(const std::uint8_t* bytes, std::uint64_t size)
{
    WaveFormat format;
    format.formatTag = LoadLe16(bytes);
    format.channels = LoadLe16(bytes + 2);
    format.sampleRate = LoadLe32(bytes + 4);
    format.bytesPerSecond = LoadLe32(bytes + 8);
    format.blockAlign = LoadLe16(bytes + 12);
    format.bitsPerSample = LoadLe16(bytes + 14);
    // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the real tag.
    if (format.formatTag == kExtensible) format.formatTag = size >= 26 ? LoadLe16(bytes + 24) : 0;
    return format;
}

}  // namespace qel
