/*
 * Moves interleaved PCM between files and the caller's buffers. The reader finds the audio bytes,
 * either a whole raw file or the data chunk of a WAV file, and then counts down what remains, so
 * that reads and skips stay inside the audio. The writer puts a complete header first, which is
 * why it must be told the data size at Open. Its output stays under a temporary name until Commit
 * renames it.
 */
#include "watermark/QelDll/tools/PcmFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qel::tools {

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would
    // not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Leaves the read position where it was, so it can be called in the middle of a file. A size that
// cannot be told counts as 0.
std::uint64_t FileSize(std::FILE* file)
{
    const long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

PcmReader::~PcmReader()
{
    if (m_file) std::fclose(m_file);
}

bool PcmReader::OpenRaw(const std::string& path, const PcmFormat& format, std::string& error)
{
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    m_format = format;
    m_dataBytes = m_remaining = FileSize(m_file);
    return true;
}

// Walks the chunks in file order and stops at the data chunk with the position on its first
// sample, where Read carries on. The format chunk must come earlier, because the data cannot be
// interpreted without it.
bool PcmReader::OpenWav(const std::string& path, std::string& error)
{
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::uint64_t fileSize = FileSize(m_file);
    std::uint8_t riff[12];
    if (std::fread(riff, 1, 12, m_file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = path + ": not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    std::uint8_t header[8];
    while (std::fread(header, 1, 8, m_file) == 8) {
        const std::uint32_t size = Le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            std::vector<std::uint8_t> fmt(std::max<std::uint32_t>(size, 16));
            if (size < 16 || std::fread(fmt.data(), 1, size, m_file) != size) {
                error = path + ": truncated format chunk";
                return false;
            }
            const std::uint16_t tag = Le16(fmt.data());
            const int bits = Le16(fmt.data() + 14);
            m_format.channels = Le16(fmt.data() + 2);
            m_format.sampleRate = static_cast<int>(Le32(fmt.data() + 4));
            m_format.bytesPerSample = bits / 8;
            if ((tag != 1 && tag != 0xFFFE) || (bits != 16 && bits != 24)) {
                error = path + ": only 16-bit and 24-bit PCM is supported";
                return false;
            }
            haveFormat = true;
            // RIFF chunks start at even offsets: a 17-byte chunk is followed by one pad byte that
            // its size does not count.
            if (size % 2) std::fseek(m_file, 1, SEEK_CUR);
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) {
                error = path + ": data chunk before the format chunk";
                return false;
            }
            // A streamed file may carry a placeholder size: trust the file.
            const std::uint64_t available = fileSize - static_cast<std::uint64_t>(std::ftell(m_file));
            // The smaller value wins: a claimed size of 0xFFFFFFFF with 1000 bytes left in the
            // file gives 1000.
            m_dataBytes = m_remaining = std::min<std::uint64_t>(size, available);
            return true;
        } else {
            std::fseek(m_file, static_cast<long>(size + (size % 2)), SEEK_CUR);
        }
    }
    error = path + ": no data chunk";
    return false;
}

// A count below size means that the data has ended or the read failed. The cap keeps chunks behind
// the audio from being returned as samples.
std::size_t PcmReader::Read(std::uint8_t* buffer, std::size_t size)
{
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_remaining));
    const std::size_t got = std::fread(buffer, 1, wanted, m_file);
    m_remaining -= got;
    return got;
}

// Stops at the end of the data: 1000 frames of 16-bit stereo are 4000 bytes, but with 3000
// remaining only 3000 are skipped.
void PcmReader::SkipFrames(std::uint64_t frames)
{
    const std::uint64_t bytes =
        std::min<std::uint64_t>(frames * m_format.channels * m_format.bytesPerSample, m_remaining);
    std::fseek(m_file, static_cast<long>(bytes), SEEK_CUR);
    m_remaining -= bytes;
}

// A file still open here was never committed, so its partial output is deleted; Commit clears
// m_file to prevent that.
PcmWriter::~PcmWriter()
{
    if (m_file) {
        std::fclose(m_file);
        std::remove(m_partPath.c_str());
    }
}

bool PcmWriter::Open(const std::string& path, const PcmFormat& format, std::uint64_t dataBytes, bool wavHeader,
                     std::string& error)
{
    m_path = path;
    m_partPath = path + ".part";
    m_file = std::fopen(m_partPath.c_str(), "wb");
    if (!m_file) {
        error = m_partPath + ": " + std::strerror(errno);
        return false;
    }
    if (!wavHeader) return true;
    // The RIFF size field holds 36 + dataBytes in 32 bits, where 36 is the 44-byte header less the
    // 8 bytes of the RIFF id and the size itself. The partial file opened above is left to the
    // destructor.
    if (dataBytes > 0xFFFFFFFFull - 36) {
        error = path + ": too large for a WAV file";
        return false;
    }
    std::uint8_t h[44];
    const int blockAlign = format.channels * format.bytesPerSample;
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, static_cast<std::uint32_t>(36 + dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, static_cast<std::uint16_t>(format.channels));
    PutLe32(h + 24, static_cast<std::uint32_t>(format.sampleRate));
    PutLe32(h + 28, static_cast<std::uint32_t>(format.sampleRate * blockAlign));
    PutLe16(h + 32, static_cast<std::uint16_t>(blockAlign));
    PutLe16(h + 34, static_cast<std::uint16_t>(8 * format.bytesPerSample));
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, static_cast<std::uint32_t>(dataBytes));
    return Write(h, sizeof h);
}

bool PcmWriter::Write(const std::uint8_t* data, std::size_t size) { return std::fwrite(data, 1, size, m_file) == size; }

bool PcmWriter::Commit(std::string& error)
{
    // Flush and close are both done before either result is tested, so the file is closed on every
    // path. Buffered data can fail to reach the disk as late as here, so the rename has to wait
    // for both.
    const bool flushed = std::fflush(m_file) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!flushed || !closed || std::rename(m_partPath.c_str(), m_path.c_str()) != 0) {
        error = m_path + ": " + std::strerror(errno);
        std::remove(m_partPath.c_str());
        return false;
    }
    return true;
}

}  // namespace qel::tools
