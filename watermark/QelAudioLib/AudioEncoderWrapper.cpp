/*
 * Encodes audio blocks through a codec core whose pipeline is built from the caller's format.
 * After Init, both Start and SetParams must succeed before input is taken; neither checks for the
 * other, so their order is free. PutInput queues blocks up to the one marked last, which switches
 * GetOutput from the core's normal output to Flush; once that reports the end, GaplessHeader can
 * be fetched.
 */
#include "watermark/QelAudioLib/AudioEncoderWrapper.h"

#include "watermark/QelAudioLib/FormatLimits.h"

#include <algorithm>
#include <iterator>

namespace qelaudio {

namespace {
constexpr int kBitRates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
}  // namespace

bool IsEncoderBitRate(int kbps)
{
    return std::find(std::begin(kBitRates), std::end(kBitRates), kbps) != std::end(kBitRates);
}

AudioResult AudioEncoderWrapper::Close()
{
    ClearStream();
    m_core.Release();
    return AudioStatus::Success;
}

AudioResult AudioEncoderWrapper::Reset()
{
    ClearStream();
    m_core.ResetStream();
    return AudioStatus::Success;
}

// Without the configured mark, SetParams can set a new format, and input is refused until it has.
void AudioEncoderWrapper::ClearStream()
{
    m_configured = false;
    m_flushing = false;
}

AudioResult AudioEncoderWrapper::Start(std::uint32_t inputBufferSize)
{
    if (!m_core.initialised) return AudioStatus::NotInitialised;
    if (m_core.started) return AudioStatus::AlreadyStarted;
    if (const AudioResult limit = CheckBufferSize(inputBufferSize); limit != 0) return limit;
    m_core.inputSize = inputBufferSize;
    m_core.started = true;
    return AudioStatus::Success;
}

AudioResult AudioEncoderWrapper::SetParams(std::uint32_t, const AudioStreamFormat* format, std::uint32_t)
{
    if (!format) return AudioStatus::NullPointer;
    if (!m_core.initialised) return AudioStatus::NotInitialised;
    // One format per stream: Close or Reset must come before another.
    if (m_configured) return AudioStatus::FormatAlreadySet;
    // A channel count below 1 would make the frame size 0.
    if (format->channels > 6 || format->channels < 1) return AudioStatus::BadChannelCount;
    if (!IsEncoderBitRate(format->bitRate)) return AudioStatus::BadBitRate;
    if (format->bitsPerSample != 8 && format->bitsPerSample != 16) return AudioStatus::BadBitsPerSample;
    if (!IsSupportedSampleRate(format->sampleRate)) return AudioStatus::BadSampleRate;

    m_format = *format;
    plenk::codecs::CodecParams params;
    params.sampleRate = format->sampleRate;
    params.bitsPerSample = format->bitsPerSample;
    params.channels = format->channels;
    // The caller's rate is in kilobits: 128 becomes 128000.
    params.bitRate = format->bitRate * 1000;
    params.gaplessHeader = m_gaplessHeader;
    const AudioResult built = m_core.BuildPipeline(params, m_core.kind().encoderRefused);
    if (built != AudioStatus::Success) return built;
    m_flushing = false;
    m_core.ended = false;
    // Set last, so a format the codec refuses leaves the encoder unconfigured and SetParams can be
    // tried again.
    m_configured = true;
    return AudioStatus::Success;
}

AudioResult AudioEncoderWrapper::PutInput(const void* data, std::uint32_t bytes, std::int32_t last)
{
    if (!data) return AudioStatus::NullPointer;
    if (!m_core.started) return AudioStatus::NotStarted;
    if (!m_configured) return AudioStatus::NoFormat;
    if (bytes > m_core.inputSize) return AudioStatus::RequestTooLarge;
    // Input after the last block would never be encoded.
    if (m_flushing || m_core.ended) return AudioStatus::InputQueueFull;
    const auto* bytesIn = static_cast<const std::uint8_t*>(data);
    if (!m_core.queue.Push(bytesIn, bytes, 0, last == 1)) return AudioStatus::InputQueueFull;
    // Only after the queue has taken the block: if a refused last block set it, the caller could
    // not offer it again.
    m_flushing = last == 1;
    return AudioStatus::Success;
}

AudioResult AudioEncoderWrapper::GetOutput(const std::uint8_t** data, std::uint32_t* bytes)
{
    if (!data || !bytes) return AudioStatus::NullPointer;
    if (!m_core.started) return AudioStatus::NotStarted;
    if (!m_configured) return AudioStatus::NoFormat;
    *bytes = 0;
    if (m_core.ended) return AudioStatus::EndOfStream;
    if (!m_flushing) return m_core.TakeOutput(data, bytes);
    return Flush(data, bytes);
}

// Each successful call returns one piece of output, so the caller repeats GetOutput until
// EndOfStream.
AudioResult AudioEncoderWrapper::Flush(const std::uint8_t** data, std::uint32_t* bytes)
{
    // The end is marked: the codec hands out what it holds, then ends.
    for (;;) {
        std::size_t produced = 0;
        switch (m_core.Convert(produced)) {
            case plenk::codecs::CodecResult::Ok:
                // A step may succeed without output; it is repeated here, so that Success from a
                // flush comes with at least one byte.
                if (produced == 0) continue;
                *data = m_core.output();
                *bytes = static_cast<std::uint32_t>(produced);
                return AudioStatus::Success;
            case plenk::codecs::CodecResult::EndOfStream:
                // Later GetOutput calls answer EndOfStream without touching the codec, and
                // GaplessHeader opens up.
                m_core.ended = true;
                return AudioStatus::EndOfStream;
            default:
                // A codec that asks for more after the end would never end.
                return AudioStatus::CodecFailed;
        }
    }
}

AudioResult AudioEncoderWrapper::GaplessHeader(const std::uint8_t** data, std::uint32_t* bytes)
{
    if (!data || !bytes) return AudioStatus::NullPointer;
    *bytes = 0;
    // Close and Reset clear the configured mark, so the header must be fetched after the end and
    // before either.
    if (!m_configured || !m_core.ended) return AudioStatus::NotStarted;
    return m_core.TakeGaplessHeader(data, bytes);
}

}  // namespace qelaudio
