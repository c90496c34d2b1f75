/*
 * Declares the WAV writer, whose state is one stream, its format and a running byte count. A null
 * m_file means that no file is open, and the methods in the .cpp test it before they use the
 * stream.
 */
#pragma once
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <cstdio>

namespace qelaudio {

// Writes PCM bytes unchanged behind a canonical 44-byte header, filled in at Close.
class WavFileWriter final : public IAudioFileWriter {
public:
    // Closes a stream left open but writes no header, which is done in Close.
    ~WavFileWriter() override { Uninit(); }
    AudioResult Init(const char*) override { return AudioStatus::Success; }
    AudioResult Open(const char* path) override;
    AudioResult SetData(std::uint32_t id, const void* data, std::uint32_t size) override;
    AudioResult Write(const void* data, std::uint32_t bytes, std::uint32_t* accepted) override;
    AudioResult Close() override;
    AudioResult SetOutputBufferSize(std::uint32_t) override { return AudioStatus::Success; }
    AudioResult SetInputBufferSize(std::uint32_t bytes) override;
    AudioResult Uninit() override;

private:
    std::FILE* m_file = nullptr;
    AudioStreamFormat m_format{};
    bool m_formatSet = false;
    std::uint64_t m_written = 0;
};

}  // namespace qelaudio
