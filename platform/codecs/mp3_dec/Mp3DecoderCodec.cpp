// "mp3_dec": MPEG audio decoding with libmpg123 in feed mode, 16-bit PCM out.
#include "platform/codecs/AudioCodec.h"

#include <cstring>
#include <mpg123.h>

namespace plenk::codecs {
namespace {

class Mp3DecoderCodec final : public AudioCodec {
public:
    ~Mp3DecoderCodec() override
    {
        if (m_handle) mpg123_delete(m_handle);
    }

    CodecResult Init(const CodecParams&) override
    {
        if (m_handle) return Reset();
        int error = 0;
        m_handle = mpg123_new(nullptr, &error);
        if (!m_handle) return CodecResult::BadParams;
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Every rate keeps its own rate and channel count; only the sample type is fixed.
        mpg123_format_none(m_handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        return mpg123_open_feed(m_handle) == MPG123_OK ? CodecResult::Ok : CodecResult::BadParams;
    }

    CodecResult GetInfo(CodecInfo& info) override
    {
        if (!m_handle) return CodecResult::Failed;
        info.suggestedOutputSize = mpg123_outblock(m_handle);
        return CodecResult::Ok;
    }

    CodecResult GetFrame(MediaBlock& in, MediaBlock& out) override
    {
        out.size = 0;
        if (!m_handle) return CodecResult::Failed;
        // libmpg123 keeps its own frame buffer, so the whole block is handed over.
        if (in.size > 0) {
            if (mpg123_feed(m_handle, in.data, in.size) != MPG123_OK) return CodecResult::Failed;
            in.data += in.size;
            in.size = 0;
        }
        for (;;) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int result = mpg123_decode_frame(m_handle, &frame, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT) {
                // The first format is the stream's; PCM of another would
                // join the first without a sign and play at the wrong speed.
                if (!SameFormatAsFirst()) return CodecResult::FormatChanged;
                continue;
            }
            if (result == MPG123_NEED_MORE)
                return in.endOfStream ? CodecResult::EndOfStream : CodecResult::NotEnoughData;
            if (result == MPG123_DONE) return CodecResult::EndOfStream;
            if (result != MPG123_OK) return CodecResult::Failed;
            if (bytes == 0) continue;  // a frame wholly inside the encoder delay
            if (bytes > out.capacity) return CodecResult::Failed;
            std::memcpy(out.data, audio, bytes);
            out.size = bytes;
            return CodecResult::Ok;
        }
    }

    CodecResult Reset() override
    {
        if (!m_handle) return CodecResult::Failed;
        mpg123_close(m_handle);
        m_rate = 0;
        m_channels = 0;
        return mpg123_open_feed(m_handle) == MPG123_OK ? CodecResult::Ok : CodecResult::Failed;
    }

private:
    bool SameFormatAsFirst()
    {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK) return false;
        if (m_rate == 0) {
            m_rate = rate;
            m_channels = channels;
        }
        return rate == m_rate && channels == m_channels;
    }

    mpg123_handle* m_handle = nullptr;
    long m_rate = 0;  // of the stream's first frame; 0 before it
    int m_channels = 0;
};

}  // namespace
}  // namespace plenk::codecs

PLENK_EXPORT_CODEC(plenk::codecs::Mp3DecoderCodec, "mp3_dec", plenk::codecs::kAudioCodecCategory)
