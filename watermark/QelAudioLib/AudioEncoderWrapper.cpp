#include "watermark/QelAudioLib/AudioEncoderWrapper.h"

#include "platform/codecs/Mp3FrameHeader.h"
#include "watermark/QelAudioLib/FormatLimits.h"

namespace qelaudio {

namespace {
constexpr int kFlushTable[][2] = {{32, 10}, {40, 8},  {48, 7},  {56, 6},  {64, 6},  {80, 5},  {96, 4},
                                  {112, 4}, {128, 4}, {160, 4}, {192, 3}, {224, 3}, {256, 3}, {320, 3}};
}  // namespace

int EncoderFlushFrames(int kbps)
{
    for (const auto& row : kFlushTable)
        if (row[0] == kbps) return row[1];
    return -1;
}

AudioResult AudioEncoderWrapper::Close()
{
    ClearStream();
    m_core.Release();
    m_freshSinceCreation = false;
    return AudioStatus::Success;
}

AudioResult AudioEncoderWrapper::Reset()
{
    ClearStream();
    m_core.ResetStream();
    m_freshSinceCreation = false;
    return AudioStatus::Success;
}

void AudioEncoderWrapper::ClearStream()
{
    m_configured = false;
    m_flushing = false;
    m_total = 0;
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
    if (m_configured) return AudioStatus::FormatAlreadySet;
    // A channel count below 1 would make the frame size 0.
    if (format->channels > 6 || format->channels < 1) return AudioStatus::BadChannelCount;
    const int flush = EncoderFlushFrames(format->bitRate);
    if (flush < 0) return AudioStatus::BadBitRate;
    if (format->bitsPerSample != 8 && format->bitsPerSample != 16) return AudioStatus::BadBitsPerSample;
    if (!IsSupportedSampleRate(format->sampleRate)) return AudioStatus::BadSampleRate;

    m_format = *format;
    m_frameSize = static_cast<std::size_t>(format->bitsPerSample / 8 * format->channels * 1152);
    m_flushCount = flush;
    plenk::codecs::CodecParams params;
    params.sampleRate = format->sampleRate;
    params.bitsPerSample = format->bitsPerSample;
    params.channels = format->channels;
    params.bitRate = format->bitRate * 1000;
    const AudioResult built = m_core.BuildPipeline(params, m_core.kind().encoderRefused);
    if (built != AudioStatus::Success) return built;
    m_total = 0;
    m_flushing = false;
    m_core.ended = false;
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
    if (last != 1) {
        if (!m_core.queue.Push(bytesIn, bytes, 0, false)) return AudioStatus::InputQueueFull;
        m_total += bytes;
        return AudioStatus::Success;
    }
    const std::uint64_t total = m_total + bytes;
    // The last frame is completed with silence (a whole frame when it is already complete).
    const std::size_t fill = m_frameSize - static_cast<std::size_t>(total % m_frameSize);
    if ((bytes != 0 || m_flushCount > 0) && !m_core.queue.Push(bytesIn, bytes, fill, false))
        return AudioStatus::InputQueueFull;
    m_total = total;
    --m_flushCount;
    m_flushing = true;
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

AudioResult AudioEncoderWrapper::Flush(const std::uint8_t** data, std::uint32_t* bytes)
{
    for (;;) {
        const bool last = m_flushCount < 0;
        if (m_freshSinceCreation) {
            m_freshSinceCreation = false;  // the padded last frame is still queued
        } else if (!m_core.queue.Push(nullptr, 0, m_frameSize, last)) {
            return AudioStatus::InputQueueFull;
        }
        std::size_t produced = 0;
        const auto result = m_core.Convert(produced);
        --m_flushCount;
        if (result == plenk::codecs::CodecResult::EndOfStream) {
            m_core.ended = true;
            return AudioStatus::EndOfStream;
        }
        if (result != plenk::codecs::CodecResult::Ok && result != plenk::codecs::CodecResult::NotEnoughData)
            return AudioStatus::CodecFailed;
        const std::uint8_t* out = m_core.output();
        if (last) {
            // Keep only the bytes that complete the frame before; the rest is silence.
            std::size_t keep = 0;
            while (keep + 1 < produced && !plenk::codecs::IsMp3FrameSync(out[keep], out[keep + 1])) ++keep;
            if (keep + 1 >= produced) keep = produced;
            m_core.ended = true;
            *data = out;
            *bytes = static_cast<std::uint32_t>(keep);
            return AudioStatus::Success;
        }
        if (produced > 0) {
            *data = out;
            *bytes = static_cast<std::uint32_t>(produced);
            return AudioStatus::Success;
        }
    }
}

}  // namespace qelaudio
