/*
 * Runs one plug-in codec for the decoder and encoder wrappers, from loading it to handing out
 * converted blocks. Init loads the codec, BuildPipeline sets its parameters and allocates the
 * buffers, and TakeOutput then converts queued input into a single output block that each
 * conversion overwrites. ResetStream drops the buffers but keeps the codec, so BuildPipeline must
 * run again before more data; Release drops the codec too, and Init must follow.
 */
#include "watermark/QelAudioLib/CodecCore.h"

#include "watermark/QelAudioLib/CodecPlugin.h"

#include <new>

namespace qelaudio {

using plenk::codecs::CodecResult;

const CodecKind kMp3Decoder{
    "mp3_dec", AudioStatus::Mp3PluginMissing, AudioStatus::PipelineFailed, AudioStatus::Mp3ParamsRefused, {0, 0, 0, 0}};
const CodecKind kMp3Encoder{
    "mp3_enc", AudioStatus::Mp3PluginMissing, AudioStatus::PipelineFailed, AudioStatus::Mp3ParamsRefused, {0, 0, 0, 0}};
const CodecKind kAacDecoder{"aac_dec",
                            AudioStatus::AacPluginMissing,
                            AudioStatus::AacParamsRefused,
                            AudioStatus::AacParamsRefused,
                            {18, 1, 777, 0}};
const CodecKind kAacEncoder{"aac_enc",
                            AudioStatus::AacPluginMissing,
                            AudioStatus::AacParamsRefused,
                            AudioStatus::AacParamsRefused,
                            {0, 0, 0, 0}};

AudioResult CodecCore::Init(const char* folder)
{
    if (!folder) return AudioStatus::NullPointer;
    if (initialised) return AudioStatus::AlreadyInitialised;
    m_codec = CreatePluginCodec(folder, m_kind.pluginName);
    if (!m_codec) return m_kind.pluginMissing;
    // Release leaves inputSize as it was, so a core initialised a second time gets its default
    // back here.
    inputSize = 16384;
    initialised = true;
    return AudioStatus::Success;
}

// Needs a successful Init, and inputSize set beforehand, as the queue is sized from it: 16384
// gives room for 49152 bytes. The codec is initialised first because the output block takes its
// size from the codec's own info. `refused` is the status for rejected parameters, which differs
// between decoder and encoder.
AudioResult CodecCore::BuildPipeline(const plenk::codecs::CodecParams& params, AudioResult refused)
{
    if (m_codec->Init(params) != CodecResult::Ok) return refused;
    plenk::codecs::CodecInfo info;
    if (m_codec->GetInfo(info) != CodecResult::Ok || info.suggestedOutputSize == 0) return AudioStatus::PipelineFailed;
    try {
        m_output.assign(info.suggestedOutputSize, 0);
    } catch (const std::bad_alloc&) {
        return AudioStatus::OutOfMemory;
    }
    if (!queue.Setup(inputSize)) return AudioStatus::OutOfMemory;
    return AudioStatus::Success;
}

// The codec reports what it read by moving in.data forward, and Consumed turns that into the
// queue's new start. Any result but Ok counts as zero bytes of output.
CodecResult CodecCore::Convert(std::size_t& bytes)
{
    plenk::codecs::MediaBlock in = queue.View();
    plenk::codecs::MediaBlock out;
    out.data = m_output.data();
    out.capacity = m_output.size();
    const CodecResult result = m_codec->GetFrame(in, out);
    queue.Consumed(in);
    bytes = result == CodecResult::Ok ? out.size : 0;
    return result;
}

// The pointer handed out stays good until the next conversion or ResetStream. With NotEnoughData
// the call succeeds and leaves both outputs untouched, so callers set them to null and zero first.
AudioResult CodecCore::TakeOutput(const std::uint8_t** data, std::uint32_t* bytes)
{
    // Another round needs a queue that shrank and is not empty, so the loop must end. With 3000
    // bytes queued, 1000 read and none produced, it goes on with 2000; if nothing was read, it
    // returns zero bytes.
    for (;;) {
        const std::size_t queued = queue.Size();
        std::size_t produced = 0;
        switch (Convert(produced)) {
            case CodecResult::Ok:
                // A frame that only filled the codec's look-ahead: go on while it still consumes.
                if (produced == 0 && queue.Size() < queued && queue.Size() > 0) continue;
                *data = m_output.data();
                *bytes = static_cast<std::uint32_t>(produced);
                return AudioStatus::Success;
            case CodecResult::NotEnoughData:
                return AudioStatus::Success;
            case CodecResult::EndOfStream:
                ended = true;
                return AudioStatus::EndOfStream;
            case CodecResult::FormatChanged:
                return AudioStatus::StreamFormatChanges;
            default:
                // Never report success for audio the codec could not convert.
                return AudioStatus::CodecFailed;
        }
    }
}

// The header replaces the last audio in the output block, so that audio must have been used before
// this call.
AudioResult CodecCore::TakeGaplessHeader(const std::uint8_t** data, std::uint32_t* bytes)
{
    plenk::codecs::MediaBlock out;
    out.data = m_output.data();
    out.capacity = m_output.size();
    if (m_codec->GetGaplessHeader(out) != CodecResult::Ok) return AudioStatus::CodecFailed;
    *data = m_output.data();
    *bytes = static_cast<std::uint32_t>(out.size);
    return AudioStatus::Success;
}

void CodecCore::ResetStream()
{
    started = false;
    ended = false;
    queue.Free();
    // The swap gives the memory back, which clear() would not do.
    std::vector<std::uint8_t>().swap(m_output);
    if (m_codec) m_codec->Reset();
}

void CodecCore::Release()
{
    ResetStream();
    m_codec.reset();
    initialised = false;
}

}  // namespace qelaudio
