/*
 * Puts the decoder interface on top of one codec core, which holds the pipeline, the input queue
 * and the started and ended state between calls.
 */
#pragma once
#include "watermark/QelAudioLib/CodecCore.h"

namespace qelaudio {

// Decoder over a codec plug-in ("mp3_dec" or "aac_dec").
class AudioDecoderWrapper final : public IAudioDecoder {
public:
    explicit AudioDecoderWrapper(const CodecKind& kind) : m_core(kind) {}
    ~AudioDecoderWrapper() override { m_core.Release(); }

    AudioResult Init(const char* pluginFolder) override { return m_core.Init(pluginFolder); }
    AudioResult Close() override;
    // Accepts and ignores everything: Start takes the decoder's options from the codec kind, not
    // from a caller's format.
    AudioResult SetParams(std::uint32_t, const AudioStreamFormat*, std::uint32_t) override { return 0; }
    AudioResult PutInput(const void* data, std::uint32_t bytes, std::int32_t last) override;
    AudioResult GetOutput(const std::uint8_t** data, std::uint32_t* bytes) override;
    AudioResult Start(std::uint32_t inputBufferSize) override;
    AudioResult Reset() override;

private:
    CodecCore m_core;
};

}  // namespace qelaudio
