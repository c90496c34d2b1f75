#pragma once
#include "watermark/QelDll/library/WaveFormat.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qel {

// Reads the sample data of a RIFF WAVE file, or writes a canonical PCM WAV
// file (44-byte header, written at Close). Every chunk the reader walks must
// lie inside the file but the data chunk: one that claims more than the file
// holds (a streaming writer's placeholder, a file cut short) is read to the
// file's last whole sample frame.
class WavFileAccess final {
public:
    enum Mode { kRead = 0, kWrite = 1, kReadWrite = 2, kWriteAlt = 8192 };
    static constexpr std::int32_t kNullArgument = static_cast<std::int32_t>(0x80041001);
    static constexpr std::int32_t kWrongMode = static_cast<std::int32_t>(0x80004001);
    static constexpr std::int32_t kOpenFailed = static_cast<std::int32_t>(0x80004002);
    static constexpr std::int32_t kNoFile = static_cast<std::int32_t>(0x80004003);
    static constexpr std::int32_t kHeaderReadFailed = static_cast<std::int32_t>(0x80004004);
    static constexpr std::int32_t kDataCutOff = static_cast<std::int32_t>(0x80004005);
    static constexpr std::int32_t kNoFormat = static_cast<std::int32_t>(0x80004006);
    static constexpr std::int32_t kTooLarge = static_cast<std::int32_t>(0x80004007);
    static constexpr std::int32_t kNotRiffWave = static_cast<std::int32_t>(0x80004008);
    static constexpr std::int32_t kEndOfData = static_cast<std::int32_t>(0x80004009);
    static constexpr std::int32_t kWriteFailed = static_cast<std::int32_t>(0x8000400A);
    static constexpr std::int32_t kBadChunk = -1;

    WavFileAccess() = default;
    ~WavFileAccess();
    WavFileAccess(const WavFileAccess&) = delete;
    WavFileAccess& operator=(const WavFileAccess&) = delete;

    std::int32_t Open(const char* path, int mode);
    std::int32_t GetDataSize(std::uint64_t& size) const;
    std::int32_t GetFormat(WaveFormat& format) const;
    std::int32_t SetFormat(const WaveFormat& format);
    // Whole seconds of the data chunk; a format without a byte rate is refused.
    std::int32_t GetDuration(std::uint32_t& seconds) const;
    // Never reads past the data chunk; kDataCutOff when the file ends first
    // (it shrank while being read).
    std::int32_t Read(void* buffer, std::size_t count, std::size_t& got);
    std::int32_t Write(const void* buffer, std::size_t count, std::size_t& written);
    // Reader: the bytes of every chunk before the data chunk (the format
    // chunk among them) and after it, as they are in the file, and the bytes
    // behind the RIFF's last chunk that are no chunk of it (trailing).
    std::int32_t GetOtherChunks(std::vector<std::uint8_t>& before, std::vector<std::uint8_t>& after,
                                std::vector<std::uint8_t>& trailing);
    // Writer, before the first Write: chunks to keep around the data chunk
    // (a format chunk among those after it moves in front of it; without a
    // format chunk among them, the canonical one leads), and bytes to write
    // behind the RIFF, outside its size.
    std::int32_t SetOtherChunks(std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                                std::vector<std::uint8_t> trailing);
    // A writer writes the header first: kTooLarge when the data does not fit
    // a RIFF size, kWriteFailed when a write or the close fails (a full disk).
    // The file is closed in every case. Every failure of a file operation
    // leaves errno as that operation set it (here: the first one's).
    std::int32_t Close();

private:
    std::int32_t ParseHeader();
    std::int32_t WriteHeader();
    // Bytes in front of the first sample: RIFF header, format, kept chunks, data header.
    std::uint64_t HeaderSize() const;

    std::uint64_t m_dataSize = 0;
    std::FILE* m_file = nullptr;
    bool m_formatSet = false;
    std::uint64_t m_bytesWritten = 0;
    WaveFormat m_format;
    bool m_readMode = false;
    std::uint64_t m_bytesRead = 0;
    std::uint64_t m_dataOffset = 0;  // reader: first sample byte
    std::uint64_t m_dataEnd = 0;     // reader: end of the data chunk and its pad byte in the file
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_chunksEnd = 0;       // reader: end of the RIFF's last chunk
    std::vector<std::uint8_t> m_before;  // writer: chunks kept around the data
    std::vector<std::uint8_t> m_after;
    std::vector<std::uint8_t> m_trailing;  // writer: bytes behind the RIFF
    bool m_canonicalFormat = true;         // writer: no kept chunk is the format chunk
};

}  // namespace qel
