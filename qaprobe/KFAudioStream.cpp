/*
 * Decodes one audio stream into packed chunks. getNextSample first hands out what is left of the
 * last converted frame, then asks the decoder for another frame, and takes a packet from the queue
 * when the decoder wants input. convert fills m_converted and nextConvertedChunk cuts it up, with
 * m_handedOut as the byte position between them. getSampleChannel then picks one channel out of
 * such a chunk. The decoder and the converted buffer have no lock here.
 */
#include "qaprobe/KFAudioStream.h"

#include "qaprobe/PacketQueue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace {

// Integer sources of more than 16 bits keep their precision as S32; the
// rest (8 and 16 bits, and float decoders) become S16.
AVSampleFormat OutputFormat(const AVCodecContext* decoder)
{
    // Planar formats are mapped to their packed twins first, so one comparison covers both: S32P
    // counts as S32.
    const AVSampleFormat packed = av_get_packed_sample_fmt(decoder->sample_fmt);
    if (packed == AV_SAMPLE_FMT_S32 || packed == AV_SAMPLE_FMT_S64) return AV_SAMPLE_FMT_S32;
    if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL && decoder->bits_per_raw_sample > 16)
        return AV_SAMPLE_FMT_S32;
    return AV_SAMPLE_FMT_S16;
}

// getSampleChannel hands out this static text as data with sampleCount 0. It must not be freed,
// and KFWrap::freeSample leaves samples with a count of 0 alone.
const char kChannelTooLarge[] = "Channel is too large";

}  // namespace

// On a failure m_decoder stays null or is set back to null: getNumberOfChannels then answers -1
// and getNextSample an empty sample. The queue exists either way.
KFAudioStream::KFAudioStream(AVFormatContext* format, AVStream* stream)
    : m_streamIndex(stream->index), m_queue(std::make_unique<PacketQueue>())
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return;
    m_decoder = avcodec_alloc_context3(codec);
    if (!m_decoder) return;
    if (avcodec_parameters_to_context(m_decoder, stream->codecpar) < 0 ||
        avcodec_open2(m_decoder, codec, nullptr) < 0) {
        avcodec_free_context(&m_decoder);
        return;
    }
    // The container's duration is in units of AV_TIME_BASE; the division keeps whole seconds, so
    // 2.9 s becomes 2. An unknown duration becomes 0.
    m_duration = format->duration > 0 ? static_cast<long>(format->duration / AV_TIME_BASE) : 0;
    m_sampleRate = static_cast<unsigned>(m_decoder->sample_rate);
    const AVSampleFormat output = OutputFormat(m_decoder);
    m_sampleFormat = output;
    m_bytesPerSample = av_get_bytes_per_sample(output);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
}

KFAudioStream::~KFAudioStream()
{
    // These calls accept null pointers, so a stream whose constructor returned early is released
    // the same way.
    swr_free(&m_resampler);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_decoder);
}

int KFAudioStream::getNumberOfChannels() const { return m_decoder ? m_decoder->ch_layout.nb_channels : -1; }

// A wholly empty sample (format -1) means the end, a stalled read or a decoder error. The caller
// owns the data of the others, which comes from malloc.
KFAudioSample KFAudioStream::getNextSample()
{
    if (!m_decoder || !m_frame || !m_packet) return {};
    for (;;) {
        if (m_handedOut < m_converted.size()) return nextConvertedChunk();
        const int received = avcodec_receive_frame(m_decoder, m_frame);
        if (received == 0) {
            const bool converted = convert(m_frame);
            av_frame_unref(m_frame);
            // The format fields are filled although there is no data, which sets this apart from
            // the end. The frame is used up, so the next call goes on with the one after it.
            if (!converted) return {nullptr, m_sampleFormat, m_bytesPerSample, 0};
            continue;
        }
        // EAGAIN means the decoder wants more input. While draining there is none to give, so then
        // it ends the stream as the other errors do.
        if (received != AVERROR(EAGAIN) || m_draining) return {};
        if (m_queue->get(m_packet) < 0) {
            if (!m_queue->finished()) return {};  // a stalled read: try again on the next call
            m_draining = true;                    // end of file: collect what the decoder still holds
            avcodec_send_packet(m_decoder, nullptr);
            continue;
        }
        // What the decoder holds from before a flush packet must not run into the packets that
        // follow it.
        if (IsFlushPacket(m_packet)) {
            avcodec_flush_buffers(m_decoder);
            m_converted.clear();
            m_handedOut = 0;
        } else {
            // The decoder has just answered EAGAIN, so it has room for this packet.
            avcodec_send_packet(m_decoder, m_packet);  // a packet that does not decode is dropped
        }
        av_packet_unref(m_packet);
    }
}

bool KFAudioStream::configureResampler(const AVFrame* frame)
{
    const int channels = frame->ch_layout.nb_channels;
    // The sample rate need not be compared: input and output are given the same rate, so the ratio
    // stays 1 if it changes.
    if (m_resampler && m_resamplerInputFormat == frame->format && m_resamplerChannels == channels) return true;
    swr_free(&m_resampler);
    // Only the sample format changes; a layout without channel order is
    // taken in the default order of its channel count on both sides.
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, channels);
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
        return false;
    const auto output = static_cast<AVSampleFormat>(m_sampleFormat);
    const auto input = static_cast<AVSampleFormat>(frame->format);
    const bool ready = swr_alloc_set_opts2(&m_resampler, &layout, output, frame->sample_rate, &layout, input,
                                           frame->sample_rate, 0, nullptr) >= 0 &&
                       swr_init(m_resampler) >= 0;
    // The resampler has its own copy of the layout, so this one is released on success and failure
    // alike.
    av_channel_layout_uninit(&layout);
    if (!ready) {
        swr_free(&m_resampler);
        return false;
    }
    m_resamplerInputFormat = frame->format;
    m_resamplerChannels = channels;
    return true;
}

// Converts the frame into m_converted; false when it holds no sound or
// cannot be converted.
bool KFAudioStream::convert(const AVFrame* frame)
{
    m_converted.clear();
    m_handedOut = 0;
    const int channels = frame->ch_layout.nb_channels;
    if (frame->nb_samples <= 0 || channels <= 0 || !configureResampler(frame)) return false;
    // One interleaved plane for all channels: 1024 samples of stereo S16 take 1024 * 2 * 2 = 4096
    // bytes.
    m_converted.resize(std::size_t(frame->nb_samples) * channels * m_bytesPerSample);
    uint8_t* planes[] = {m_converted.data()};
    const int converted = swr_convert(m_resampler, planes, frame->nb_samples,
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted <= 0) {
        m_converted.clear();
        return false;
    }
    m_converted.resize(std::size_t(converted) * channels * m_bytesPerSample);
    // Kept with the converted data, as the chunks must be cut by this frame's channel count.
    m_convertedChannels = channels;
    return true;
}

// The next part of the converted frame: as many whole sample frames as fit
// kMaxChunkBytes (at least one), copied out with malloc.
KFAudioSample KFAudioStream::nextConvertedChunk()
{
    KFAudioSample chunk;
    chunk.sampleFormat = m_sampleFormat;
    chunk.bytesPerSample = m_bytesPerSample;
    const std::size_t frameBytes = std::size_t(m_convertedChannels) * m_bytesPerSample;
    // Rounds down to whole sample frames: with 7 channels of S16 a frame has 14 bytes, 13714 of
    // them fit, and the chunk has 191996 bytes.
    const std::size_t fitting = std::max<std::size_t>(1, kMaxChunkBytes / frameBytes) * frameBytes;
    const std::size_t bytes = std::min(fitting, m_converted.size() - m_handedOut);
    auto* data = static_cast<unsigned char*>(std::malloc(bytes));
    // m_handedOut has not moved yet, so the next call offers the same part again.
    if (!data) return chunk;
    std::memcpy(data, m_converted.data() + m_handedOut, bytes);
    m_handedOut += bytes;
    chunk.data = data;
    chunk.sampleCount = static_cast<int>(bytes / m_bytesPerSample);
    return chunk;
}

KFAudioSample KFAudioStream::getSampleChannel(const KFAudioSample& chunk, unsigned short channel) const
{
    KFAudioSample result;
    result.sampleFormat = chunk.sampleFormat;
    result.bytesPerSample = chunk.bytesPerSample;
    const int channels = getNumberOfChannels();
    if (channels <= 0 || channel >= channels) {
        result.data = reinterpret_cast<unsigned char*>(const_cast<char*>(kChannelTooLarge));
        return result;
    }
    // sampleCount covers all channels: 2048 samples of stereo are 1024 frames, and the result
    // holds 1024 samples.
    const int frames = chunk.sampleCount / channels;
    const int width = chunk.bytesPerSample;
    if (frames <= 0 || width <= 0 || !chunk.data) return result;
    auto* data = static_cast<unsigned char*>(std::malloc(size_t(frames) * width));
    if (!data) return result;
    // Copies of a fixed width, so that they become single moves.
    auto copy = [&](auto fixedWidth) {
        constexpr size_t w = decltype(fixedWidth)::value;
        for (int i = 0; i < frames; ++i)
            std::memcpy(data + size_t(i) * w, chunk.data + (size_t(i) * channels + channel) * w, w);
    };
    if (width == 2)
        copy(std::integral_constant<size_t, 2>());
    else if (width == 4)
        copy(std::integral_constant<size_t, 4>());
    else
        for (int i = 0; i < frames; ++i)
            std::memcpy(data + size_t(i) * width, chunk.data + (size_t(i) * channels + channel) * width, width);
    result.data = data;
    result.sampleCount = frames;
    return result;
}
