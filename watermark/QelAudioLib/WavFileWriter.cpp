/*
 * Streams PCM bytes to a file whose header is written last. Open leaves the first 44 bytes free,
 * Write appends samples and counts them in m_written, and Close returns to the start to put in a
 * header built from that count and the format. SetData supplies the format, so it belongs between
 * Open and Close.
 */
#include "watermark/QelAudioLib/WavFileWriter.h"

#include "platform/fs/FileIo.h"
#include "watermark/QelAudioLib/FormatLimits.h"
#include "watermark/QelAudioLib/WaveHeader.h"

namespace qelaudio {

AudioResult WavFileWriter::Open(const char* path)
{
    if (!path) return AudioStatus::NullPointer;
    if (m_file) return AudioStatus::FileAlreadyOpen;
    m_file = plenk::platform::OpenFileStream(path, "wb");
    if (!m_file) return AudioStatus::OpenFailed;
    // Skips the 44 bytes that Close fills in, since the amount of data is not known yet.
    if (fseeko(m_file, 44, SEEK_SET) != 0) {
        Uninit();
        return AudioStatus::WriteFailed;
    }
    return AudioStatus::Success;
}

AudioResult WavFileWriter::SetData(std::uint32_t id, const void* data, std::uint32_t)
{
    if (!data) return AudioStatus::NullPointer;
    if (!m_file) return AudioStatus::NoFile;
    // Other ids succeed without effect; the stream format is all this writer uses.
    if (id != StreamFormat) return AudioStatus::Success;
    const auto& format = *static_cast<const AudioStreamFormat*>(data);
    if (format.channels > 6) return AudioStatus::BadChannelCount;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return AudioStatus::BadBitsPerSample;
    if (!IsSupportedSampleRate(format.sampleRate)) return AudioStatus::BadSampleRate;
    m_format = format;
    m_formatSet = true;
    return AudioStatus::Success;
}

AudioResult WavFileWriter::Write(const void* data, std::uint32_t bytes, std::uint32_t* accepted)
{
    if (!data) return AudioStatus::NullPointer;
    if (!m_file) return AudioStatus::NoFile;
    if (accepted) *accepted = 0;
    // The RIFF and data sizes are 32 bits: more would wrap in the header.
    constexpr std::uint64_t kLargestData = 0xFFFFFFFFull - 36;
    // The sum is 64-bit, so it does not wrap itself. The limit is 4294967259 bytes; the 36 header
    // bytes on top give exactly 0xFFFFFFFF.
    if (m_written + bytes > kLargestData) return AudioStatus::FileTooLarge;
    if (std::fwrite(data, 1, bytes, m_file) != bytes) return AudioStatus::WriteFailed;
    m_written += bytes;
    if (accepted) *accepted = bytes;
    return AudioStatus::Success;
}

AudioResult WavFileWriter::Close()
{
    if (!m_file) return AudioStatus::NoFile;
    const auto header = MakeWaveHeader(m_format, m_written);
    AudioResult result = AudioStatus::Success;
    if (fseeko(m_file, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), m_file) != header.size())
        result = AudioStatus::WriteFailed;
    // fclose flushes buffered samples, so a full disk may show up here first.
    if (std::fclose(m_file) != 0) result = AudioStatus::WriteFailed;
    m_file = nullptr;
    m_written = 0;
    m_formatSet = false;
    return result;
}

AudioResult WavFileWriter::SetInputBufferSize(std::uint32_t bytes) { return CheckBufferSize(bytes); }

AudioResult WavFileWriter::Uninit()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_written = 0;
    m_formatSet = false;
    return AudioStatus::Success;
}

}  // namespace qelaudio
