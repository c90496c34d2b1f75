// "aac_enc": AAC-LC encoding with FFmpeg's send/receive API. PCM arrives in
// frames of 1152 samples, the encoder takes 1024, so a sample FIFO sits
// between; each packet leaves with an ADTS header, making a playable ".aac".
#include "platform/codecs/AudioCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}
#include <algorithm>
#include <cstring>

namespace plenk::codecs {
namespace {

// Samples per channel taken from the input in one call.
constexpr int kFrameSamples = 1152;
// Everything one GetFrame call produces must fit, headers included; at the end of the input that
// can be several packets.
constexpr std::size_t kOutputSize = 32768;
// The order is that of the ADTS sampling frequency index, since the position found here goes
// straight into the header: 44100 is index 4. Init's loop counts these 13 entries.
constexpr int kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

class AacEncoderCodec final : public AudioCodec {
public:
    ~AacEncoderCodec() override { Release(); }

    CodecResult Init(const CodecParams& params) override
    {
        // Release leaves m_params alone, so Reset can pass that very member back in.
        Release();
        m_params = params;
        m_rateIndex = -1;
        for (int i = 0; i < 13; ++i)
            if (kAdtsRates[i] == params.sampleRate) m_rateIndex = i;
        // Up to six channels the ADTS channel configuration equals the channel count, so Receive
        // can write the count as it is; beyond six that no longer holds.
        if (m_rateIndex < 0 || params.channels < 1 || params.channels > 6 ||
            (params.bitsPerSample != 8 && params.bitsPerSample != 16))
            return CodecResult::BadParams;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_context || !m_packet || !m_frame) return Fail();
        m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_context->sample_rate = params.sampleRate;
        m_context->bit_rate = params.bitRate;
        // Must agree with the profile bits Receive writes into h[2].
        m_context->profile = FF_PROFILE_AAC_LOW;
        av_channel_layout_default(&m_context->ch_layout, params.channels);
        if (avcodec_open2(m_context, codec, nullptr) < 0) return Fail();
        const AVSampleFormat input = params.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
        // Only the sample format changes, from interleaved integers to planar floats; with equal
        // rates no samples stay behind in the resampler.
        if (swr_alloc_set_opts2(&m_resampler, &m_context->ch_layout, AV_SAMPLE_FMT_FLTP, params.sampleRate,
                                &m_context->ch_layout, input, params.sampleRate, 0, nullptr) < 0 ||
            swr_init(m_resampler) < 0)
            return Fail();
        // A starting size only; av_audio_fifo_write enlarges the FIFO when needed.
        m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, params.channels, kFrameSamples * 2);
        if (!m_fifo) return Fail();
        m_pts = 0;
        m_draining = false;
        return CodecResult::Ok;
    }

    CodecResult GetInfo(CodecInfo& info) override
    {
        if (!m_context) return CodecResult::Failed;
        info.suggestedOutputSize = kOutputSize;
        return CodecResult::Ok;
    }

    // Takes one block of 1152 samples, or the shorter rest at the end, and encodes as many full
    // frames as the FIFO then holds. Ok with an empty `out` is normal: the encoder may take
    // samples before it hands out a packet.
    CodecResult GetFrame(MediaBlock& in, MediaBlock& out) override
    {
        out.size = 0;
        if (!m_context) return CodecResult::Failed;
        const std::size_t sampleBytes = static_cast<std::size_t>(m_params.bitsPerSample / 8 * m_params.channels);
        // For 16-bit stereo a sample is 4 bytes and a block 4608.
        const std::size_t frameBytes = sampleBytes * kFrameSamples;
        if (m_draining) return CodecResult::EndOfStream;
        bool finishing = false;
        // Full blocks come first even when endOfStream is set, so the end is handled only once
        // less than a block remains.
        if (in.size >= frameBytes) {
            if (!Queue(in, kFrameSamples, sampleBytes)) return CodecResult::Failed;
        } else if (in.endOfStream) {
            if (in.size > 0 && !Queue(in, static_cast<int>(in.size / sampleBytes), sampleBytes))
                return CodecResult::Failed;
            // Drops the bytes of an incomplete last sample: of 10 bytes at 4 per sample, 2 samples
            // were queued and 2 bytes go here.
            in.data += in.size;
            in.size = 0;
            finishing = true;
        } else {
            return CodecResult::NotEnoughData;
        }
        const int frameSize = m_context->frame_size;
        // With a frame size of 1024, each block of 1152 leaves 128 samples over; the eighth call
        // finds 896 + 1152 = 2048 and sends two frames. Only when finishing may a shorter frame go
        // out, as the encoder accepts one only as the last.
        while (av_audio_fifo_size(m_fifo) >= frameSize || (finishing && av_audio_fifo_size(m_fifo) > 0)) {
            if (!SendFromFifo(std::min(frameSize, av_audio_fifo_size(m_fifo)))) return CodecResult::Failed;
            // Emptying the encoder after each frame keeps it ready to accept the next one.
            if (!Receive(out)) return CodecResult::Failed;
        }
        if (finishing) {
            // The null frame starts the drain, and the Receive below collects everything up to the
            // encoder's end, so later calls have only EndOfStream to report.
            avcodec_send_frame(m_context, nullptr);
            m_draining = true;
        }
        return Receive(out) ? CodecResult::Ok : CodecResult::Failed;
    }

    CodecResult Reset() override { return Init(m_params); }

private:
    // Converts `samples` samples to planar floats in m_frame, moves `in` past them and appends
    // them to the FIFO.
    bool Queue(MediaBlock& in, int samples, std::size_t sampleBytes)
    {
        // A fresh frame has no buffer and counts as not writable, so the first call allocates.
        // Later calls reuse the buffer, because the FIFO copies the samples out.
        if (av_frame_is_writable(m_frame) == 0 || m_frame->nb_samples < samples) {
            av_frame_unref(m_frame);
            m_frame->format = AV_SAMPLE_FMT_FLTP;
            m_frame->nb_samples = std::max(samples, m_context->frame_size);
            av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout);
            if (av_frame_get_buffer(m_frame, 0) < 0) return false;
        }
        const uint8_t* source[1] = {in.data};
        const int converted = swr_convert(m_resampler, m_frame->data, samples, source, samples);
        if (converted < 0) return false;
        in.data += static_cast<std::size_t>(samples) * sampleBytes;
        in.size -= static_cast<std::size_t>(samples) * sampleBytes;
        return av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(m_frame->data), converted) == converted;
    }

    bool SendFromFifo(int samples)
    {
        // A new frame each time, since the encoder may keep a reference to its buffer;
        // av_frame_free below gives up only this one.
        AVFrame* frame = av_frame_alloc();
        if (!frame) return false;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = samples;
        frame->sample_rate = m_params.sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &m_context->ch_layout);
        bool ok = av_frame_get_buffer(frame, 0) >= 0 &&
                  av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(frame->data), samples) == samples;
        // Timestamps count samples: 0, 1024, 2048 and so on.
        frame->pts = m_pts;
        m_pts += samples;
        ok = ok && avcodec_send_frame(m_context, frame) >= 0;
        av_frame_free(&frame);
        return ok;
    }

    // Appends every packet ready now, each behind its ADTS header.
    bool Receive(MediaBlock& out)
    {
        for (;;) {
            const int result = avcodec_receive_packet(m_context, m_packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
            if (result < 0) return false;
            // The ADTS length field counts the 7 header bytes too.
            const std::size_t length = static_cast<std::size_t>(m_packet->size) + 7;
            if (out.size + length > out.capacity) {
                av_packet_unref(m_packet);
                return false;
            }
            uint8_t* h = out.data + out.size;
            const int channels = m_params.channels;
            h[0] = 0xFF;
            h[1] = 0xF1;  // MPEG-4, no CRC
            // Profile 1 is AAC-LC, then come the rate index and the top bit of the channel count.
            // 44100 Hz gives 0x40 | 4 << 2 = 0x50; the count's low two bits open h[3], 0x80 for
            // stereo.
            h[2] = static_cast<uint8_t>((1 << 6) | (m_rateIndex << 2) | ((channels >> 2) & 1));
            // The 13-bit length is spread over three bytes. A packet of 371 bytes gives 378: 0 in
            // h[3], 47 in h[4], and the remaining 2 in the top bits of h[5], making 0x5F.
            h[3] = static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11));
            h[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
            h[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
            h[6] = 0xFC;
            std::memcpy(h + 7, m_packet->data, static_cast<std::size_t>(m_packet->size));
            out.size += length;
            av_packet_unref(m_packet);
        }
    }

    CodecResult Fail()
    {
        Release();
        return CodecResult::BadParams;
    }

    // Every pointer is null afterwards, so it can be repeated, and a null m_context marks the
    // codec as not initialised.
    void Release()
    {
        avcodec_free_context(&m_context);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        swr_free(&m_resampler);
        if (m_fifo) av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }

    CodecParams m_params;
    int m_rateIndex = -1;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    int64_t m_pts = 0;
    bool m_draining = false;
};

}  // namespace
}  // namespace plenk::codecs

PLENK_EXPORT_CODEC(plenk::codecs::AacEncoderCodec, "aac_enc", plenk::codecs::kAudioCodecCategory)
