#pragma once
#include <cstdint>
#include <cstdio>

namespace qel {

// One chunk of a RIFF file: its id, the size its header claims and the
// offset of its first data byte.
struct RiffChunk {
    char id[4] = {};
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0;
    bool Is(const char* name) const;
    // Offset of the next chunk header (the data plus its pad byte).
    std::uint64_t End() const { return dataOffset + size + (size & 1); }
};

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
    // PCM of 16 or 24 bits in one or two channels at a rate the engine takes.
    bool Markable() const;
};

std::uint64_t FileSizeOf(std::FILE* file);

// Reads the chunk header at `offset`; false when it is not whole inside the file.
bool ReadChunkHeader(std::FILE* file, std::uint64_t offset, std::uint64_t fileSize, RiffChunk& chunk);

// Reads and checks "RIFF" ... "WAVE"; `riff` is the outer chunk.
bool ReadRiffWaveHeader(std::FILE* file, std::uint64_t fileSize, RiffChunk& riff);

// Parses a format chunk's bytes (at least 16).
WaveFormat ParseFormatChunk(const std::uint8_t* bytes, std::uint64_t size);

}  // namespace qel
