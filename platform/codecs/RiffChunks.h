#pragma once
// The chunks of a RIFF WAVE file, walked within bounds: the one chunk walker
// of the watermark library's WAV access and of the audio library's WAV reader.
#include <cstdint>
#include <cstdio>

namespace plenk::codecs {

// The fields of a "fmt " chunk that tell the size of a sample frame.
struct WaveFrameLayout {
    std::uint16_t formatTag = 0;  // an extensible format's sub-format tag where it is known
    std::uint16_t channels = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    // From the first 16 bytes of a format chunk.
    static WaveFrameLayout FromFormatChunk(const std::uint8_t* bytes);
};

// Bytes of one sample frame: 0 when they cannot be told. A format of samples
// (PCM, float, A-law, mu-law, extensible) has channels times the bytes of
// one sample, whatever its block align says: decoders step by the sample
// size, and a block align that disagrees with it is a writer's slip. A
// compressed format's frame is its block, of the block align's size.
std::uint64_t WaveFrameBytes(const WaveFrameLayout& layout);

// One chunk: its id, the size its header claims and the offset of its first
// data byte. `cutOff` marks a chunk whose header claims more bytes than the
// file holds: its size is not to be trusted. A data chunk is then read to
// the end of the file: its size is what the file holds.
struct RiffChunk {
    char id[4] = {};
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0;
    bool cutOff = false;
    bool Is(const char* name) const;
    // Offset of the next chunk header (the data plus its pad byte).
    std::uint64_t End() const { return dataOffset + size + (size & 1); }
    // The bytes of a data chunk that hold whole sample frames of `layout`
    // (all of them when the frame's size cannot be told): one read to the
    // end of the file ends at its last whole frame.
    std::uint64_t WholeFrameBytes(const WaveFrameLayout& layout) const;
};

enum class RiffHead {
    Ok,
    Short,        // the file holds fewer than 12 bytes
    NotRiffWave,  // "RIFF" ... "WAVE" is not there
    Rf64,         // "RF64" or "BW64" ... "WAVE": 64-bit sizes, which no reader here takes
};

// Reads the 12-byte head "RIFF", size, "WAVE"; `riff` is the outer chunk.
RiffHead ReadRiffWaveHead(std::FILE* file, std::uint64_t fileSize, RiffChunk& riff);

// Walks the chunks of a RIFF chunk, from just past its form type to the end
// of the file. The RIFF size bounds nothing: streaming writers leave a
// placeholder there and others a size too small, and chunks behind it are
// still the file's. Odd-sized chunks are followed by a pad byte. A data
// chunk whose size a streaming writer never filled in (0xFFFFFFFF, or 0 in a
// RIFF whose size is 0xFFFFFFFF or ends before the data's first byte, as a
// header written ahead of its samples gives it) holds the rest of the file,
// and so does one whose size runs past the end of the file (a writer's
// placeholder such as 0x7FFFF000, or a file cut short). The walk ends at a
// chunk header that is not whole inside the file, at a read error, and
// after a chunk that claims more than the file holds.
class RiffChunkWalker final {
public:
    RiffChunkWalker(std::FILE* file, const RiffChunk& riff, std::uint64_t fileSize);

    // The next chunk; false when the walk has ended.
    bool Next(RiffChunk& chunk);
    // Finds the next chunk `id`; false when the walk ends without it.
    bool Find(const char* id, RiffChunk& chunk);

private:
    std::FILE* m_file;
    std::uint64_t m_riffSize;
    std::uint64_t m_riffEnd;
    std::uint64_t m_at;
    std::uint64_t m_end;
};

}  // namespace plenk::codecs
