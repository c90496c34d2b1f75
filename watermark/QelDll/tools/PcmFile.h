#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace qel::tools {

struct PcmFormat {
    int sampleRate = 44100;
    int channels = 2;
    int bytesPerSample = 2;
};

// Reads interleaved PCM from a WAV file (PCM or extensible, 16 or 24 bit) or
// from a headerless file of a given format.
class PcmReader final {
public:
    PcmReader() = default;
    ~PcmReader();
    PcmReader(const PcmReader&) = delete;
    PcmReader& operator=(const PcmReader&) = delete;

    // False with a message in error when the file cannot be read as such.
    bool OpenWav(const std::string& path, std::string& error);
    bool OpenRaw(const std::string& path, const PcmFormat& format, std::string& error);

    const PcmFormat& Format() const { return m_format; }
    std::uint64_t DataBytes() const { return m_dataBytes; }
    // Reads up to size bytes of the data; returns the count read.
    std::size_t Read(std::uint8_t* buffer, std::size_t size);
    // Skips whole frames from the current position.
    void SkipFrames(std::uint64_t frames);

private:
    std::FILE* m_file = nullptr;
    PcmFormat m_format;
    std::uint64_t m_dataBytes = 0;
    std::uint64_t m_remaining = 0;
};

// Writes a WAV file (canonical 44-byte header) or headerless PCM to
// "<path>.part" and renames it into place on Commit, so that a failed run
// leaves no half-written output.
class PcmWriter final {
public:
    PcmWriter() = default;
    ~PcmWriter();
    PcmWriter(const PcmWriter&) = delete;
    PcmWriter& operator=(const PcmWriter&) = delete;

    bool Open(const std::string& path, const PcmFormat& format, std::uint64_t dataBytes, bool wavHeader,
              std::string& error);
    bool Write(const std::uint8_t* data, std::size_t size);
    bool Commit(std::string& error);

private:
    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_partPath;
};

}  // namespace qel::tools
