/*
 * Reads a WAVE file for detection through one open stream. The calls go OpenWave, FindData, then
 * ReadData until the chunk is used up; the caller holds the RiffChunk that counts what is left. A
 * failed OpenWave closes the stream, so the later calls return kOpenFailed.
 */
#include "watermark/QelDll/library/RiffWaveReader.h"

#include "platform/codecs/MediaFileIo.h"
#include "platform/fs/FileIo.h"

#include <algorithm>
#include <vector>

namespace qel {

RiffWaveReader::~RiffWaveReader() { CloseWave(); }

bool RiffWaveReader::Descend(const char* id, const RiffChunk& riff, RiffChunk& found)
{
    // Each search builds its own walker, so no walk position carries over from the format to the
    // data.
    return plenk::codecs::RiffChunkWalker(m_file, riff, m_fileSize).Find(id, found);
}

std::int32_t RiffWaveReader::OpenWave(const char* path, WaveFormat& format, RiffChunk& riff)
{
    CloseWave();
    m_file = path ? plenk::platform::OpenFileStream(path, "rb") : nullptr;
    if (!m_file) return kOpenFailed;
    m_fileSize = plenk::codecs::FileSizeOf(m_file);
    RiffChunk fmt;
    std::int32_t result = 0;
    if (plenk::codecs::ReadRiffWaveHead(m_file, m_fileSize, riff) != plenk::codecs::RiffHead::Ok)
        result = kNotWave;
    else if (!Descend("fmt ", riff, fmt))
        result = kChunkNotFound;
    else if (fmt.size < 16 || fmt.cutOff)
        result = kNotWave;
    else {
        // The size comes from the file, so at most 64 bytes are allocated and read; the check
        // above ensures at least 16.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(fmt.size, 64)));
        if (fseeko(m_file, static_cast<off_t>(fmt.dataOffset), SEEK_SET) != 0 ||
            std::fread(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
            result = kFormatUnreadable;
        else
            format = ParseFormatChunk(bytes.data(), bytes.size());
        m_frame = format.FrameLayout();
    }
    if (result != 0) CloseWave();
    return result;
}

std::int32_t RiffWaveReader::FindData(RiffChunk& data, const RiffChunk& riff)
{
    if (!m_file) return kOpenFailed;
    if (!Descend("data", riff, data)) return kChunkNotFound;
    // Drops a partial frame at the end: with 4-byte frames, 1003 bytes become 1000. This needs the
    // m_frame that OpenWave set.
    data.size = data.WholeFrameBytes(m_frame);
    return fseeko(m_file, static_cast<off_t>(data.dataOffset), SEEK_SET) == 0 ? 0 : kDataCutOff;
}

std::int32_t RiffWaveReader::ReadData(std::size_t count, void* buffer, RiffChunk& data, std::size_t& got)
{
    got = 0;
    if (!m_file) return kOpenFailed;
    // Once data.size is 0 this asks for nothing and returns 0 with got 0, so the end is not an
    // error.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, data.size));
    const std::size_t read = std::fread(buffer, 1, wanted, m_file);
    data.size -= read;
    // On a short read got stays 0, although data.size has already gone down.
    if (read != wanted) return kDataCutOff;
    got = read;
    return 0;
}

std::int32_t RiffWaveReader::CloseWave()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_fileSize = 0;
    m_frame = {};
    return 0;
}

}  // namespace qel
