#pragma once
#include "watermark/QelAudioLib/AudioEncoderWrapper.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace qelaudio {

// Encodes PCM into an MP3 file through the MP3 encoder: the ID3v2 tag first,
// then the frames, then the other tags after the audio (APEv2, Lyrics3) and
// the ID3v1 tag. The first frame is the Info frame that names the encoder's
// delay and padding, so a decoder plays the PCM written and nothing more.
// OpenFailed and WriteFailed leave errno as the failed file operation set
// it (in Close, the first one's), so that the caller can tell why.
class Mp3FileWriter final : public IAudioFileWriter {
public:
    ~Mp3FileWriter() override;
    AudioResult Init(const char* pluginFolder) override;
    AudioResult Open(const char* path) override;
    AudioResult SetData(std::uint32_t id, const void* data, std::uint32_t size) override;
    AudioResult Write(const void* data, std::uint32_t bytes, std::uint32_t* accepted) override;
    AudioResult Close() override;
    AudioResult SetOutputBufferSize(std::uint32_t bytes) override;
    AudioResult SetInputBufferSize(std::uint32_t bytes) override;
    AudioResult Uninit() override;

private:
    void CloseFile();
    // Once the encoder has ended: its header over the first frame.
    AudioResult WriteGaplessHeader();

    bool m_initialised = false;
    std::unique_ptr<AudioEncoderWrapper> m_encoder;
    std::FILE* m_file = nullptr;
    off_t m_audioStart = -1;     // where the first frame went
    bool m_writeFailed = false;  // a failed write may leave nothing for Close to find
    std::uint32_t m_inputSize = 16384;
    std::uint32_t m_outputSize = 9216;
    std::vector<char> m_fileBuffer;
    std::vector<std::uint8_t> m_id3v1;
    std::vector<std::uint8_t> m_tagsAfterAudio;
};

}  // namespace qelaudio
