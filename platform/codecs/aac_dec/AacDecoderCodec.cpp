// "aac_dec": AAC (ADTS stream) decoding with FFmpeg's send/receive API,
// resampled to interleaved 16-bit PCM at the stream's own rate and channels.
#include "platform/codecs/AudioCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include <cstring>

namespace plenk::codecs {
namespace {

// That makes 32,768 bytes, two per sample. GetInfo only suggests the size; Convert checks each
// frame against the block it is really given.
constexpr std::size_t kOutputSize = 2048 * 8 * 2;  // an HE-AAC frame of 8 channels

class AacDecoderCodec final : public AudioCodec {
public:
    ~AacDecoderCodec() override { Release(); }

    CodecResult Init(const CodecParams&) override
    {
        // Reset comes back through here, so whatever an earlier run left must go before the
        // pointers are overwritten.
        Release();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        m_parser = av_parser_init(AV_CODEC_ID_AAC);
        m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        // After a failure m_context is null again, which is what GetInfo and GetFrame test before
        // they touch anything.
        if (!m_parser || !m_context || !m_packet || !m_frame || avcodec_open2(m_context, codec, nullptr) < 0) {
            Release();
            return CodecResult::BadParams;
        }
        m_draining = false;
        return CodecResult::Ok;
    }

    CodecResult GetInfo(CodecInfo& info) override
    {
        if (!m_context) return CodecResult::Failed;
        info.suggestedOutputSize = kOutputSize;
        return CodecResult::Ok;
    }

    // Hands out at most one decoded frame per call. The decoder is asked first and input is parsed
    // only when it has nothing ready, so a packet is sent only when the decoder can take it, and
    // unread input stays in `in` for the next call.
    CodecResult GetFrame(MediaBlock& in, MediaBlock& out) override
    {
        out.size = 0;
        if (!m_context) return CodecResult::Failed;
        for (;;) {
            const int received = avcodec_receive_frame(m_context, m_frame);
            if (received == 0) return Convert(out);
            if (received == AVERROR_EOF) return CodecResult::EndOfStream;
            if (received != AVERROR(EAGAIN)) return CodecResult::Failed;
            if (m_draining) return CodecResult::EndOfStream;
            // Empty input in mid-stream means waiting for more; at the end it goes on to the
            // parser, which still holds the last frame.
            if (in.size == 0 && !in.endOfStream) return CodecResult::NotEnoughData;
            // An empty input at the end flushes the parser's last frame.
            const int used = av_parser_parse2(m_parser, m_context, &m_packet->data, &m_packet->size, in.data,
                                              static_cast<int>(in.size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) return CodecResult::Failed;
            // The parser may swallow bytes without completing a frame. It keeps them itself, so
            // they count as consumed and the loop goes on with what is left.
            in.data += used;
            in.size -= static_cast<std::size_t>(used);
            if (m_packet->size > 0) {
                if (avcodec_send_packet(m_context, m_packet) < 0) return CodecResult::Failed;
            } else if (in.size == 0 && in.endOfStream) {
                // Reached only when the parser gave no packet and no input is left: a last frame
                // it flushed was sent in an earlier pass. The null packet starts the drain, after
                // which no more packets may be sent until Init.
                avcodec_send_packet(m_context, nullptr);
                m_draining = true;
                // receive what the drain hands out; EAGAIN is impossible now
                const int last = avcodec_receive_frame(m_context, m_frame);
                if (last == 0) return Convert(out);
                return last == AVERROR_EOF ? CodecResult::EndOfStream : CodecResult::Failed;
            }
        }
    }

    CodecResult Reset() override { return Init({}); }

private:
    // Turns m_frame into interleaved 16-bit samples. Rate and layout are the same on both sides,
    // so the resampler changes only the sample format and as many samples come out as go in.
    CodecResult Convert(MediaBlock& out)
    {
        const int channels = m_frame->ch_layout.nb_channels;
        // The first frame, or one whose channel count, rate or sample format differs, needs a new
        // resampler; otherwise the present one is reused.
        if (!m_resampler || channels != m_channels || m_frame->sample_rate != m_rate || m_frame->format != m_format) {
            swr_free(&m_resampler);
            if (swr_alloc_set_opts2(&m_resampler, &m_frame->ch_layout, AV_SAMPLE_FMT_S16, m_frame->sample_rate,
                                    &m_frame->ch_layout, static_cast<AVSampleFormat>(m_frame->format),
                                    m_frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(m_resampler) < 0)
                return CodecResult::Failed;
            m_channels = channels;
            m_rate = m_frame->sample_rate;
            m_format = m_frame->format;
        }
        // 1024 stereo samples take 1024 x 2 x 2 = 4096 bytes. The check stands before the
        // conversion because swr_convert is told a sample count, not the block's capacity.
        const std::size_t bytes = static_cast<std::size_t>(m_frame->nb_samples) * channels * 2;
        if (bytes > out.capacity) return CodecResult::Failed;
        // Interleaved output has a single plane, whatever the number of channels.
        uint8_t* target[1] = {out.data};
        const int samples = swr_convert(m_resampler, target, m_frame->nb_samples,
                                        const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
        av_frame_unref(m_frame);
        if (samples < 0) return CodecResult::Failed;
        out.size = static_cast<std::size_t>(samples) * channels * 2;
        return CodecResult::Ok;
    }

    void Release()
    {
        if (m_parser) av_parser_close(m_parser);
        // av_parser_close takes the pointer by value, unlike the FFmpeg calls below, which null
        // theirs. Clearing it here lets Release run twice, as after a failed Init and then in the
        // destructor.
        m_parser = nullptr;
        avcodec_free_context(&m_context);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        swr_free(&m_resampler);
        m_channels = m_rate = 0;
        // No valid sample format is -1, so the next frame cannot match it.
        m_format = -1;
    }

    AVCodecParserContext* m_parser = nullptr;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_resampler = nullptr;
    int m_channels = 0;
    int m_rate = 0;
    int m_format = -1;
    bool m_draining = false;
};

}  // namespace
}  // namespace plenk::codecs

PLENK_EXPORT_CODEC(plenk::codecs::AacDecoderCodec, "aac_dec", plenk::codecs::kAudioCodecCategory)
