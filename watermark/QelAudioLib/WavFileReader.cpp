/*
 * Reads a WAVE file by locating its format and data chunks once and then passing the sample bytes
 * straight from the file to the caller. Open has ReadChunks fill in the format and data size,
 * moves the file to the first sample byte and works out the duration. From then on Read relies on
 * the file position and m_delivered advancing together. The getters answer from the stored values,
 * but only while a file is open.
 */
#include "watermark/QelAudioLib/WavFileReader.h"

#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/RiffChunks.h"
#include "platform/fs/FileIo.h"
#include "watermark/QelAudioLib/FormatLimits.h"
#include "watermark/QelAudioLib/WaveHeader.h"

#include <algorithm>
#include <cstring>

namespace qelaudio {

// WAV data needs no codec, so the plugin folder is ignored and may be null.
AudioResult WavFileReader::Init(const char*)
{
    m_initialised = true;
    return AudioStatus::Success;
}

AudioResult WavFileReader::Open(const char* path)
{
    if (!path) return AudioStatus::NullPointer;
    if (m_file) return AudioStatus::FileAlreadyOpen;
    m_file = plenk::platform::OpenFileStream(path, "rb");
    if (!m_file) return AudioStatus::OpenFailed;
    std::int64_t dataStart = 0;
    AudioResult result = ReadChunks(dataStart);
    if (result == AudioStatus::Success && fseeko(m_file, dataStart, SEEK_SET) != 0) result = AudioStatus::ReadFailed;
    // Closing here lets a later Open succeed instead of returning FileAlreadyOpen.
    if (result != AudioStatus::Success) {
        Close();
        return result;
    }
    // Widened to 64 bits before multiplying, so large header values do not overflow 32 bits.
    const std::int64_t perSecond =
        static_cast<std::int64_t>(m_format.bitsPerSample / 8) * m_format.channels * m_format.sampleRate;
    // Whole seconds, rounded down: 16-bit stereo at 44,100 Hz makes 176,400 bytes a second, so
    // 441,000 bytes give 2. A format that yields no bytes per second gives 0 rather than a
    // division by zero.
    m_duration = perSecond > 0 ? static_cast<std::int32_t>(m_dataSize / perSecond) : 0;
    m_delivered = 0;
    return AudioStatus::Success;
}

// Walks the chunks until both the format and the data have been seen, in either order, and skips
// others. Chunks after that point are not looked at. If a chunk repeats before its counterpart
// turns up, the last one counts.
AudioResult WavFileReader::ReadChunks(std::int64_t& dataStart)
{
    using namespace plenk::codecs;
    const std::uint64_t fileSize = FileSizeOf(m_file);
    RiffChunk riff;
    if (const RiffHead head = ReadRiffWaveHead(m_file, fileSize, riff); head != RiffHead::Ok)
        return head == RiffHead::Short ? AudioStatus::ReadFailed : AudioStatus::NotRiffWave;
    bool haveFormat = false;
    bool haveData = false;
    RiffChunkWalker chunks(m_file, riff, fileSize);
    RiffChunk data;
    WaveFrameLayout layout;
    while (!haveFormat || !haveData) {
        RiffChunk chunk;
        // The chunks ran out before both were found.
        if (!chunks.Next(chunk)) return AudioStatus::ReadFailed;
        if (chunk.Is("fmt ")) {
            std::uint8_t fmt[16];
            std::size_t got = 0;
            // The fields read below reach up to byte 16, so a shorter chunk cannot describe the
            // format.
            if (chunk.size < sizeof fmt) return AudioStatus::NotRiffWave;
            if (!ReadFileAt(m_file, static_cast<std::int64_t>(chunk.dataOffset), fmt, sizeof fmt, got) ||
                got != sizeof fmt)
                return AudioStatus::ReadFailed;
            m_format.bitRate = LoadLe16(fmt);  // the format tag stands in the bit-rate place
            m_format.channels = LoadLe16(fmt + 2);
            m_format.sampleRate = static_cast<std::int32_t>(LoadLe32(fmt + 4));
            m_format.bitsPerSample = LoadLe16(fmt + 14);
            layout = WaveFrameLayout::FromFormatChunk(fmt);
            m_format.vbrHeader = 0;
            haveFormat = true;
        } else if (chunk.Is("data")) {
            data = chunk;
            haveData = true;
        }
    }
    dataStart = static_cast<std::int64_t>(data.dataOffset);
    // Worked out after the loop because the data chunk may come before the format chunk, when the
    // layout is not yet known.
    m_dataSize = static_cast<std::int64_t>(data.WholeFrameBytes(layout));
    return AudioStatus::Success;
}

// A null buffer asks only for the size. The value passed in through size is not read, so the
// buffer must already be large enough: 20 bytes for StreamFormat. Other ids succeed and leave both
// arguments untouched.
AudioResult WavFileReader::GetData(std::uint32_t id, void* buffer, std::uint32_t* size)
{
    if (!m_file) return AudioStatus::NoFile;
    if (!size) return AudioStatus::NullPointer;
    if (id == StreamFormat) {
        *size = sizeof m_format;
        if (buffer) std::memcpy(buffer, &m_format, sizeof m_format);
    } else if (id == WaveHeader) {
        // Built from the stored format and data size, not copied from the file.
        const auto header = MakeWaveHeader(m_format, static_cast<std::uint64_t>(m_dataSize));
        *size = header.size();
        if (buffer) std::memcpy(buffer, header.data(), header.size());
    }
    return AudioStatus::Success;
}

AudioResult WavFileReader::GetDataSize(std::int64_t* size)
{
    if (!m_file) return AudioStatus::NoFile;
    if (!size) return AudioStatus::NullPointer;
    *size = m_dataSize;
    return AudioStatus::Success;
}

AudioResult WavFileReader::GetDuration(std::int32_t* seconds)
{
    if (!m_file) return AudioStatus::NoFile;
    if (!seconds) return AudioStatus::NullPointer;
    *seconds = m_duration;
    return AudioStatus::Success;
}

AudioResult WavFileReader::Read(void* buffer, std::uint32_t bytes, std::uint32_t* delivered)
{
    if (!buffer) return AudioStatus::NullPointer;
    if (!m_file) return AudioStatus::NoFile;
    if (delivered) *delivered = 0;
    if (m_delivered >= m_dataSize) return AudioStatus::EndOfStream;
    // Stops at the end of the data, so chunks behind it are not delivered as sound. With 10,000
    // data bytes and 8,192 delivered, a request for 4,096 reads 1,808, and the next call returns
    // EndOfStream.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(bytes, m_dataSize - m_delivered));
    const std::size_t got = std::fread(buffer, 1, want, m_file);
    // A file that ends inside its data chunk is an error, not a quiet end.
    if (std::ferror(m_file) || (got == 0 && want > 0)) return AudioStatus::ReadFailed;
    // A short read that got some bytes still succeeds, so callers must go by the delivered count.
    m_delivered += static_cast<std::int64_t>(got);
    if (delivered) *delivered = static_cast<std::uint32_t>(got);
    return AudioStatus::Success;
}

AudioResult WavFileReader::Close()
{
    if (!m_file) return AudioStatus::NoFile;
    std::fclose(m_file);
    m_file = nullptr;
    // The format, size and duration keep their old values, but the getters refuse them until the
    // next Open has replaced them.
    m_delivered = 0;
    return AudioStatus::Success;
}

AudioResult WavFileReader::Uninit()
{
    if (m_file) Close();
    m_initialised = false;
    return AudioStatus::Success;
}

// Both setters only check the size and store nothing, since Read fills the caller's buffer
// directly.
AudioResult WavFileReader::SetReadBufferSize(std::uint32_t bytes) { return CheckBufferSize(bytes); }
AudioResult WavFileReader::SetOutputBufferSize(std::uint32_t bytes) { return CheckBufferSize(bytes); }

}  // namespace qelaudio
