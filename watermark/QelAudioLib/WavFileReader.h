/*
 * Keeps one open file together with the format, size and progress that Open sets up and Read
 * advances.
 */
#pragma once
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <cstdio>

namespace qelaudio {

// Delivers the stored sample bytes of a RIFF WAVE file unchanged.
class WavFileReader final : public IAudioFileReader {
public:
    // Closes a file that is still open.
    ~WavFileReader() override { Uninit(); }
    AudioResult Init(const char* pluginFolder) override;
    AudioResult Open(const char* path) override;
    AudioResult GetData(std::uint32_t id, void* buffer, std::uint32_t* size) override;
    AudioResult GetDataSize(std::int64_t* size) override;
    AudioResult GetDuration(std::int32_t* seconds) override;
    AudioResult Read(void* buffer, std::uint32_t bytes, std::uint32_t* delivered) override;
    AudioResult Close() override;
    AudioResult SetReadBufferSize(std::uint32_t bytes) override;
    AudioResult SetOutputBufferSize(std::uint32_t bytes) override;
    AudioResult Uninit() override;

private:
    // Fills m_format and m_dataSize and returns the file offset of the samples. Moving there is
    // left to Open.
    AudioResult ReadChunks(std::int64_t& dataStart);

    bool m_initialised = false;
    std::FILE* m_file = nullptr;
    AudioStreamFormat m_format{};
    std::int64_t m_dataSize = 0;
    // Bytes handed out since Open; the stream ends when this reaches m_dataSize.
    std::int64_t m_delivered = 0;
    std::int32_t m_duration = 0;
};

}  // namespace qelaudio
