#pragma once
#include "watermark/QelAudioLib/CodecQueue.h"
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <memory>
#include <vector>

namespace qelaudio {

// What differs between the MP3 and the AAC wrappers.
struct CodecKind {
    const char* pluginName;
    AudioResult pluginMissing;   // Init could not load the plug-in or its codec
    AudioResult decoderRefused;  // decoder Start: the codec refused its parameters
    AudioResult encoderRefused;  // encoder SetParams: the codec refused the format
    int decoderOptions[4];
};

extern const CodecKind kMp3Decoder;
extern const CodecKind kMp3Encoder;
extern const CodecKind kAacDecoder;
extern const CodecKind kAacEncoder;

// The state that decoder and encoder wrappers share: the plug-in's codec
// instance, the input queue and the output block.
class CodecCore final {
public:
    explicit CodecCore(const CodecKind& kind) : m_kind(kind) {}

    AudioResult Init(const char* folder);
    // Initialises the codec and builds queue and output block.
    AudioResult BuildPipeline(const plenk::codecs::CodecParams& params, AudioResult refused);
    // One conversion from the queue; `bytes` gets the output size.
    plenk::codecs::CodecResult Convert(std::size_t& bytes);
    // Converts until there is output or the queue holds no complete frame.
    AudioResult TakeOutput(const std::uint8_t** data, std::uint32_t* bytes);
    // Encoders, after the end: the codec's gapless header, in the output block.
    AudioResult TakeGaplessHeader(const std::uint8_t** data, std::uint32_t* bytes);
    void ResetStream();
    void Release();

    const CodecKind& kind() const { return m_kind; }
    const std::uint8_t* output() const { return m_output.data(); }

    bool initialised = false;
    bool started = false;
    bool ended = false;
    std::uint32_t inputSize = 16384;
    CodecQueue queue;

private:
    const CodecKind& m_kind;
    std::unique_ptr<plenk::codecs::AudioCodec> m_codec;
    std::vector<std::uint8_t> m_output;
};

}  // namespace qelaudio
