/*
 * Checks the caller's arguments and the order of calls, then leaves the decoding to the codec
 * core, whose state it reads and sets. Init must come first, then Start, which builds the
 * pipeline; input is queued by PutInput and decoded output fetched by GetOutput until the end is
 * reported.
 */
#include "watermark/QelAudioLib/AudioDecoderWrapper.h"

#include "watermark/QelAudioLib/FormatLimits.h"

namespace qelaudio {

AudioResult AudioDecoderWrapper::Close()
{
    m_core.Release();
    return AudioStatus::Success;
}

AudioResult AudioDecoderWrapper::Start(std::uint32_t inputBufferSize)
{
    if (!m_core.initialised) return AudioStatus::NotInitialised;
    if (m_core.started) return AudioStatus::AlreadyStarted;
    if (const AudioResult limit = CheckBufferSize(inputBufferSize); limit != 0) return limit;
    m_core.inputSize = inputBufferSize;
    plenk::codecs::CodecParams params;
    for (int i = 0; i < 4; ++i) params.decoderOptions[i] = m_core.kind().decoderOptions[i];
    const AudioResult built = m_core.BuildPipeline(params, m_core.kind().decoderRefused);
    if (built != AudioStatus::Success) return built;
    // Set only once the pipeline is built, so a Start after a failed one is not turned away as
    // AlreadyStarted.
    m_core.started = true;
    return AudioStatus::Success;
}

AudioResult AudioDecoderWrapper::PutInput(const void* data, std::uint32_t bytes, std::int32_t last)
{
    if (!data) return AudioStatus::NullPointer;
    if (!m_core.started) return AudioStatus::NotStarted;
    if (bytes > m_core.inputSize) return AudioStatus::RequestTooLarge;
    // Only a `last` of exactly 1 marks the end of the stream; a block refused here is not queued,
    // and the caller has to offer it again.
    if (!m_core.queue.Push(static_cast<const std::uint8_t*>(data), bytes, 0, last == 1))
        return AudioStatus::InputQueueFull;
    return AudioStatus::Success;
}

AudioResult AudioDecoderWrapper::GetOutput(const std::uint8_t** data, std::uint32_t* bytes)
{
    if (!data || !bytes) return AudioStatus::NullPointer;
    if (!m_core.started) return AudioStatus::NotStarted;
    *bytes = 0;
    if (m_core.ended) return AudioStatus::EndOfStream;
    return m_core.TakeOutput(data, bytes);
}

AudioResult AudioDecoderWrapper::Reset()
{
    m_core.ResetStream();
    return AudioStatus::Success;
}

}  // namespace qelaudio
