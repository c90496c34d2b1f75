#pragma once
#include "watermark/QelAudioLib/CodecCore.h"

namespace qelaudio {

// Encoder over a codec plug-in ("mp3_enc" or "aac_enc"). After the last input
// it feeds frames of silence (more for low bit rates) so that every real
// sample leaves the codec, then ends the stream at the last whole frame.
class AudioEncoderWrapper final : public IAudioEncoder {
public:
    explicit AudioEncoderWrapper(const CodecKind& kind) : m_core(kind) {}
    ~AudioEncoderWrapper() override { m_core.Release(); }

    AudioResult Init(const char* pluginFolder) override { return m_core.Init(pluginFolder); }
    AudioResult Close() override;
    AudioResult SetParams(std::uint32_t id, const AudioStreamFormat* format, std::uint32_t size) override;
    AudioResult PutInput(const void* data, std::uint32_t bytes, std::int32_t last) override;
    AudioResult GetOutput(const std::uint8_t** data, std::uint32_t* bytes) override;
    AudioResult Start(std::uint32_t inputBufferSize) override;
    AudioResult Reset() override;

    int flushCount() const { return m_flushCount; }

private:
    AudioResult Flush(const std::uint8_t** data, std::uint32_t* bytes);
    void ClearStream();

    CodecCore m_core;
    AudioStreamFormat m_format{};
    bool m_configured = false;
    bool m_flushing = false;
    bool m_freshSinceCreation = true;
    std::size_t m_frameSize = 0;
    std::uint64_t m_total = 0;
    int m_flushCount = 0;
};

// Frames of silence fed after the last input at `kbps`; -1 for a bit rate
// outside the encoders' list.
int EncoderFlushFrames(int kbps);

}  // namespace qelaudio
