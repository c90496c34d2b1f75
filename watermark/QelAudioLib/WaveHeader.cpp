/*
 * Builds the 44 header bytes of a PCM WAV file in memory, storing numbers byte by byte so that
 * their little-endian order does not depend on the host.
 */
#include "watermark/QelAudioLib/WaveHeader.h"

#include <cstring>

namespace qelaudio {

namespace {
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

std::array<std::uint8_t, 44> MakeWaveHeader(const AudioStreamFormat& format, std::uint64_t dataBytes)
{
    // A channel count of zero or less counts as one here, so the division below cannot fail.
    const std::uint64_t channels = format.channels > 0 ? static_cast<std::uint64_t>(format.channels) : 1;
    // Rounds down to an even number of bytes per channel: 1003 bytes in stereo give 501, then 500,
    // so 1000.
    const auto dataSize = static_cast<std::uint32_t>((dataBytes / channels & ~std::uint64_t{1}) * channels);
    // Unsigned: a file's header may hold 65535 channels of 65535 bits.
    const std::uint32_t blockAlign =
        static_cast<std::uint32_t>(format.channels) * static_cast<std::uint32_t>(format.bitsPerSample) / 8;
    std::array<std::uint8_t, 44> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    Put32(&h[4], dataSize + 36);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    Put32(&h[16], 16);
    Put16(&h[20], 1);
    Put16(&h[22], static_cast<std::uint32_t>(format.channels));
    Put32(&h[24], static_cast<std::uint32_t>(format.sampleRate));
    Put32(&h[28], static_cast<std::uint32_t>(format.sampleRate) * blockAlign);
    Put16(&h[32], blockAlign);
    Put16(&h[34], static_cast<std::uint32_t>(format.bitsPerSample));
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], dataSize);
    return h;
}

}  // namespace qelaudio
