#pragma once
#include "platform/codecs/RiffChunks.h"

#include <cstdint>

namespace qel {

// The sample format of a "fmt " chunk. The tag of an extensible format is the
// tag of its sub-format (1 PCM, 3 float).
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t bytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    // Bytes per second as the sample format gives it (0 when a field is 0).
    std::uint64_t ByteRate() const;
    // What sizes a sample frame; the block align alone is not believed.
    plenk::codecs::WaveFrameLayout FrameLayout() const { return {formatTag, channels, blockAlign, bitsPerSample}; }
    // PCM of 16 or 24 bits in one or two channels at a rate the engine takes.
    bool Markable() const;
};

// Parses a format chunk's bytes (at least 16).
WaveFormat ParseFormatChunk(const std::uint8_t* bytes, std::uint64_t size);

}  // namespace qel
