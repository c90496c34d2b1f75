#pragma once
#include "platform/codecs/RiffChunks.h"
#include "watermark/QelDll/library/WaveFormat.h"

#include <cstdint>
#include <cstdio>

namespace qel {

using plenk::codecs::RiffChunk;

// Chunk-by-chunk reader of a RIFF WAVE file for detection: open (the format
// chunk), find the data chunk, read its bytes, close. Every chunk it descends
// it passes must lie inside the file; a data chunk that claims more than the
// file holds is read to the file's last whole sample frame.
class RiffWaveReader final {
public:
    static constexpr std::int32_t kOutOfMemory = 0xE000;
    static constexpr std::int32_t kOpenFailed = 0xE100;
    static constexpr std::int32_t kNotWave = 0xE101;
    static constexpr std::int32_t kFormatUnreadable = 0xE102;
    static constexpr std::int32_t kDataCutOff = 0xE103;
    static constexpr std::int32_t kChunkNotFound = 0xE104;

    RiffWaveReader() = default;
    ~RiffWaveReader();
    RiffWaveReader(const RiffWaveReader&) = delete;
    RiffWaveReader& operator=(const RiffWaveReader&) = delete;

    std::int32_t OpenWave(const char* path, WaveFormat& format, RiffChunk& riff);
    std::int32_t FindData(RiffChunk& data, const RiffChunk& riff);
    // Reads min(count, what is left of the chunk); chunk.size counts down.
    std::int32_t ReadData(std::size_t count, void* buffer, RiffChunk& data, std::size_t& got);
    std::int32_t CloseWave();

private:
    // Finds the chunk `id` among the chunks of `riff`.
    bool Descend(const char* id, const RiffChunk& riff, RiffChunk& found);

    std::FILE* m_file = nullptr;
    std::uint64_t m_fileSize = 0;
    plenk::codecs::WaveFrameLayout m_frame;
};

}  // namespace qel
