/*
 * Reads the head of a WAVE file, steps from one chunk header to the next, and works out how many
 * bytes a sample frame takes. ReadRiffWaveHead comes first, since the walker takes its starting
 * place and the RIFF size from the chunk it fills. Next mends a data chunk's size before moving
 * on, so WholeFrameBytes then works on bytes the file really holds.
 */
#include "platform/codecs/RiffChunks.h"

#include "platform/codecs/MediaFileIo.h"

#include <cstring>

namespace plenk::codecs {

namespace {

bool IsSampleFormat(std::uint16_t formatTag)
{
    switch (formatTag) {
        case 0x0001:  // PCM
        case 0x0003:  // IEEE float
        case 0x0006:  // A-law
        case 0x0007:  // mu-law
        case 0xFFFE:  // extensible, its bits per sample those of the container
            return true;
        default:
            return false;
    }
}

}  // namespace

WaveFrameLayout WaveFrameLayout::FromFormatChunk(const std::uint8_t* bytes)
{
    return {LoadLe16(bytes), LoadLe16(bytes + 2), LoadLe16(bytes + 12), LoadLe16(bytes + 14)};
}

std::uint64_t WaveFrameBytes(const WaveFrameLayout& layout)
{
    if (!IsSampleFormat(layout.formatTag)) return layout.blockAlign;
    // Bits round up to whole bytes: two channels of 12 bits give 2 * ((12 + 7) / 8) = 4.
    return std::uint64_t{layout.channels} * ((layout.bitsPerSample + 7u) / 8);
}

bool RiffChunk::Is(const char* name) const { return std::memcmp(id, name, 4) == 0; }

std::uint64_t RiffChunk::WholeFrameBytes(const WaveFrameLayout& layout) const
{
    const std::uint64_t frameBytes = WaveFrameBytes(layout);
    // With 4-byte frames a size of 1003 gives 1000; a frame size of 0 must not reach the modulo.
    return frameBytes > 0 ? size - size % frameBytes : size;
}

RiffHead ReadRiffWaveHead(std::FILE* file, std::uint64_t fileSize, RiffChunk& riff)
{
    std::uint8_t head[12];
    std::size_t got = 0;
    if (fileSize < sizeof head || !ReadFileAt(file, 0, head, sizeof head, got) || got != sizeof head)
        return RiffHead::Short;
    std::memcpy(riff.id, head, 4);
    riff.size = LoadLe32(head + 4);
    // The form type counts as the first 4 data bytes, so the walker starts at 8 + 4 = 12.
    riff.dataOffset = 8;
    if (std::memcmp(head + 8, "WAVE", 4) != 0) return RiffHead::NotRiffWave;
    if (riff.Is("RF64") || riff.Is("BW64")) return RiffHead::Rf64;
    return riff.Is("RIFF") ? RiffHead::Ok : RiffHead::NotRiffWave;
}

RiffChunkWalker::RiffChunkWalker(std::FILE* file, const RiffChunk& riff, std::uint64_t fileSize)
    : m_file(file),
      m_riffSize(riff.size),
      m_riffEnd(riff.dataOffset + riff.size),
      m_at(riff.dataOffset + 4),
      m_end(fileSize)
{
}

bool RiffChunkWalker::Next(RiffChunk& chunk)
{
    std::uint8_t header[8];
    std::size_t got = 0;
    // Sizes are weighed against what is left of the file: no sum can overflow.
    if (m_at > m_end || m_end - m_at < sizeof header ||
        !ReadFileAt(m_file, static_cast<std::int64_t>(m_at), header, sizeof header, got) || got != sizeof header)
        return false;
    std::memcpy(chunk.id, header, 4);
    chunk.size = LoadLe32(header + 4);
    chunk.dataOffset = m_at + sizeof header;
    const bool data = chunk.Is("data");
    // A RIFF size of 36 ends at 8 + 36 = 44; with the data also at 44, a size of 0 means it was
    // never filled in.
    if (data &&
        (chunk.size == 0xFFFFFFFF || (chunk.size == 0 && (m_riffSize == 0xFFFFFFFF || m_riffEnd <= chunk.dataOffset))))
        chunk.size = m_end - chunk.dataOffset;
    chunk.cutOff = chunk.size > m_end - chunk.dataOffset;
    if (chunk.cutOff && data) chunk.size = m_end - chunk.dataOffset;
    // The pad byte can put this one past the file's end, which the next call tests before it
    // subtracts.
    m_at = chunk.cutOff ? m_end : chunk.End();
    return true;
}

bool RiffChunkWalker::Find(const char* id, RiffChunk& chunk)
{
    while (Next(chunk))
        if (chunk.Is(id)) return true;
    return false;
}

}  // namespace plenk::codecs
