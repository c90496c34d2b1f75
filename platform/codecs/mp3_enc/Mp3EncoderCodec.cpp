// "mp3_enc": constant-bit-rate MPEG Layer III encoding with LAME, 1152 PCM
// samples per conversion. The end of the input flushes LAME: the last partial
// frame, its delay and padding. Asked for, the stream opens with LAME's Info
// frame, empty until the end; filled in, it names the delay and padding, so
// decoders play the input's samples and no more (a CBR stream with an Info
// frame is one the MP3 checker accepts).
#include "platform/codecs/AudioCodec.h"

#include <cstring>
#include <lame/lame.h>
#include <vector>

namespace plenk::codecs {
namespace {

constexpr int kFrameSamples = 1152;
constexpr std::size_t kOutputSize = 16384;  // > 1.25 x 1152 + 7200, LAME's worst case

class Mp3EncoderCodec final : public AudioCodec {
public:
    ~Mp3EncoderCodec() override { Close(); }

    CodecResult Init(const CodecParams& params) override
    {
        Close();
        if ((params.bitsPerSample != 8 && params.bitsPerSample != 16) || params.channels < 1 || params.channels > 2)
            return CodecResult::BadParams;
        m_params = params;
        m_flags = lame_init();
        if (!m_flags) return CodecResult::BadParams;
        lame_set_num_channels(m_flags, params.channels);
        lame_set_in_samplerate(m_flags, params.sampleRate);
        lame_set_out_samplerate(m_flags, params.sampleRate);
        lame_set_brate(m_flags, params.bitRate / 1000);
        lame_set_VBR(m_flags, vbr_off);
        lame_set_mode(m_flags, params.channels == 1 ? MONO : JOINT_STEREO);
        lame_set_bWriteVbrTag(m_flags, params.gaplessHeader ? 1 : 0);
        if (lame_init_params(m_flags) < 0) {
            Close();
            return CodecResult::BadParams;
        }
        // LAME may pick another rate or bit rate silently; a CBR file at the
        // asked rate is the contract, so anything else is a refusal.
        if (lame_get_out_samplerate(m_flags) != params.sampleRate || lame_get_brate(m_flags) != params.bitRate / 1000) {
            Close();
            return CodecResult::BadParams;
        }
        m_flushed = false;
        return CodecResult::Ok;
    }

    CodecResult GetInfo(CodecInfo& info) override
    {
        if (!m_flags) return CodecResult::Failed;
        info.suggestedOutputSize = kOutputSize;
        return CodecResult::Ok;
    }

    CodecResult GetFrame(MediaBlock& in, MediaBlock& out) override
    {
        out.size = 0;
        if (!m_flags) return CodecResult::Failed;
        const std::size_t frameBytes = FrameBytes();
        if (in.size >= frameBytes) {
            const int written = EncodeSamples(in.data, kFrameSamples, out);
            in.data += frameBytes;
            in.size -= frameBytes;
            if (written < 0) return CodecResult::Failed;
            out.size = static_cast<std::size_t>(written);
            return CodecResult::Ok;
        }
        if (!in.endOfStream) return CodecResult::NotEnoughData;
        if (m_flushed) return CodecResult::EndOfStream;
        std::size_t written = 0;
        if (in.size > 0) {  // a last partial frame
            const int samples = static_cast<int>(in.size / (frameBytes / kFrameSamples));
            const int n = EncodeSamples(in.data, samples, out);
            in.data += in.size;
            in.size = 0;
            if (n < 0) return CodecResult::Failed;
            written = static_cast<std::size_t>(n);
        }
        const int tail = lame_encode_flush(m_flags, out.data + written, static_cast<int>(out.capacity - written));
        if (tail < 0) return CodecResult::Failed;
        out.size = written + static_cast<std::size_t>(tail);
        m_flushed = true;
        return CodecResult::Ok;
    }

    CodecResult Reset() override { return Init(m_params); }

    CodecResult GetGaplessHeader(MediaBlock& out) override
    {
        out.size = 0;
        if (!m_flags || !m_params.gaplessHeader) return CodecResult::Ok;
        if (!m_flushed) return CodecResult::Failed;  // the padding is known only at the end
        // 0: LAME kept no frame for it, the frames being too small to hold it.
        const std::size_t size = lame_get_lametag_frame(m_flags, out.data, out.capacity);
        if (size > out.capacity) return CodecResult::Failed;
        out.size = size;
        return CodecResult::Ok;
    }

private:
    std::size_t FrameBytes() const
    {
        return static_cast<std::size_t>(m_params.bitsPerSample / 8 * m_params.channels * kFrameSamples);
    }

    int EncodeSamples(const std::uint8_t* data, int samples, MediaBlock& out)
    {
        const std::size_t values = static_cast<std::size_t>(samples * m_params.channels);
        m_pcm.resize(values);
        if (m_params.bitsPerSample == 8) {
            for (std::size_t i = 0; i < values; ++i) m_pcm[i] = static_cast<short>((data[i] - 128) << 8);
        } else {
            std::memcpy(m_pcm.data(), data, values * 2);
        }
        const int capacity = static_cast<int>(out.capacity);
        if (m_params.channels == 1)
            return lame_encode_buffer(m_flags, m_pcm.data(), m_pcm.data(), samples, out.data, capacity);
        return lame_encode_buffer_interleaved(m_flags, m_pcm.data(), samples, out.data, capacity);
    }

    void Close()
    {
        if (m_flags) lame_close(m_flags);
        m_flags = nullptr;
    }

    lame_global_flags* m_flags = nullptr;
    CodecParams m_params;
    std::vector<short> m_pcm;
    bool m_flushed = false;
};

}  // namespace
}  // namespace plenk::codecs

PLENK_EXPORT_CODEC(plenk::codecs::Mp3EncoderCodec, "mp3_enc", plenk::codecs::kAudioCodecCategory)
