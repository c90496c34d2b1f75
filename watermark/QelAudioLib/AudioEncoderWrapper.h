#pragma once
#include "watermark/QelAudioLib/CodecCore.h"

namespace qelaudio {

// Encoder over a codec plug-in ("mp3_enc" or "aac_enc"). The last input goes
// to the codec marked as the end, and the codec completes the last frame and
// empties its delay itself: silence fed after it would play as audio.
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

    // Before SetParams: the stream opens with a frame kept for the gapless
    // header, for a writer that goes back and puts the header there.
    void AskForGaplessHeader() { m_gaplessHeader = true; }
    // Once GetOutput has answered 16: that header (none unless asked for).
    AudioResult GaplessHeader(const std::uint8_t** data, std::uint32_t* bytes);

private:
    AudioResult Flush(const std::uint8_t** data, std::uint32_t* bytes);
    void ClearStream();

    CodecCore m_core;
    AudioStreamFormat m_format{};
    bool m_configured = false;
    bool m_flushing = false;
    bool m_gaplessHeader = false;
};

// True for the bit rates (kbit/s) both encoders take.
bool IsEncoderBitRate(int kbps);

}  // namespace qelaudio
