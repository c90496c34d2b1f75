#pragma once
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <memory>
#include <string>

namespace qelaudio {

struct WmaSink;

// Encodes PCM into an ASF/WMA file through FFmpeg, with the codec settings and
// metadata of a source WMA file when a WMA reader's header information is given.
// The file is complete only after a Write of 0 bytes.
class WmaFileWriter final : public IAudioFileWriter {
public:
    WmaFileWriter();
    ~WmaFileWriter() override;
    AudioResult Init(const char* pluginFolder) override;
    AudioResult Open(const char* path) override;
    AudioResult SetData(std::uint32_t id, const void* data, std::uint32_t size) override;
    AudioResult Write(const void* data, std::uint32_t bytes, std::uint32_t* accepted) override;
    AudioResult Close() override;
    AudioResult SetOutputBufferSize(std::uint32_t bytes) override;
    AudioResult SetInputBufferSize(std::uint32_t bytes) override;
    AudioResult Uninit() override;

private:
    AudioResult BeginWriting();
    AudioResult Finish();

    bool m_initialised = false;
    std::unique_ptr<WmaSink> m_sink;
    std::uint32_t m_inputSize = 0;
};

}  // namespace qelaudio
