// "mp3_dec": MPEG audio decoding with libmpg123 in feed mode, 16-bit PCM out.
#include "platform/codecs/AudioCodec.h"
#include "platform/codecs/Mp3FrameWalk.h"

#include <algorithm>
#include <cstring>
#include <mpg123.h>
#include <vector>

namespace plenk::codecs {
namespace {

// The input taken but not yet walked, and the walk's place in it.
class PendingBytes final : public Mp3WalkBytes {
public:
    void Take(MediaBlock& in)
    {
        m_final = m_final || in.endOfStream;
        const std::size_t owed = std::min<std::size_t>(m_owed, in.size);  // the rest of a tag or of junk
        m_owed -= owed;
        m_bytes.insert(m_bytes.end(), in.data + owed, in.data + in.size);
        in.data += in.size;
        in.size = 0;
    }
    Mp3WalkStep Next(const Mp3FrameHeader* first) { return NextMp3Step(*this, m_at, first, m_searching); }
    const std::uint8_t* Here() const { return m_bytes.data() + m_at; }
    // Steps over `n` bytes, also over those still to come.
    void Skip(std::int64_t n)
    {
        const auto left = static_cast<std::int64_t>(m_bytes.size()) - m_at;
        m_owed = static_cast<std::size_t>(std::max<std::int64_t>(n - left, 0));
        m_at += std::min(n, left);
        if (m_at >= kCompactAt) {
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + m_at);
            m_at = 0;
        }
    }

    const std::uint8_t* At(std::int64_t at, std::size_t) override { return m_bytes.data() + at; }
    std::int64_t End() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    bool Final() const override { return m_final; }

private:
    static constexpr std::int64_t kCompactAt = 64 * 1024;
    std::vector<std::uint8_t> m_bytes;
    std::int64_t m_at = 0;
    std::size_t m_owed = 0;
    bool m_searching = false;
    bool m_final = false;
};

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
        // It sees frames only (see GetFrame); should it ever lose one, it searches on to the end.
        mpg123_param(m_handle, MPG123_RESYNC_LIMIT, -1, 0.0);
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
        // The bytes are taken whole and walked here, frame by frame, by the
        // rule the reader's scan uses: libmpg123 gets the frames only, never
        // the bytes of no frame between or after them, so it neither gives up
        // in a long tail nor takes a stray header in junk for a new format.
        m_pending.Take(in);
        for (;;) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int result = mpg123_decode_frame(m_handle, &frame, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT) continue;  // the first frame's: the walk allows no other
            if (result == MPG123_OK) {
                if (bytes == 0) continue;  // a frame wholly inside the encoder delay
                if (bytes > out.capacity) return CodecResult::Failed;
                std::memcpy(out.data, audio, bytes);
                out.size = bytes;
                return CodecResult::Ok;
            }
            if (result != MPG123_NEED_MORE && result != MPG123_DONE) return CodecResult::Failed;
            if (m_formatChanged) return CodecResult::FormatChanged;
            const Mp3WalkStep step = m_pending.Next(m_first.sampleRate ? &m_first : nullptr);
            switch (step.kind) {
                case Mp3WalkStep::Frame:
                    if (m_first.sampleRate == 0) m_first = step.header;
                    if (mpg123_feed(m_handle, m_pending.Here(), static_cast<size_t>(step.length)) != MPG123_OK)
                        return CodecResult::Failed;
                    break;
                case Mp3WalkStep::FormatChange:
                    // One PCM format cannot carry both: what came before is all.
                    m_formatChanged = true;
                    return CodecResult::FormatChanged;
                case Mp3WalkStep::Tag:
                case Mp3WalkStep::Junk:
                    break;
                case Mp3WalkStep::NeedMore:
                    return CodecResult::NotEnoughData;
                case Mp3WalkStep::End:
                    return CodecResult::EndOfStream;
            }
            m_pending.Skip(step.length);
        }
    }

    CodecResult Reset() override
    {
        if (!m_handle) return CodecResult::Failed;
        mpg123_close(m_handle);
        m_pending = {};
        m_first = {};
        m_formatChanged = false;
        return mpg123_open_feed(m_handle) == MPG123_OK ? CodecResult::Ok : CodecResult::Failed;
    }

private:
    mpg123_handle* m_handle = nullptr;
    PendingBytes m_pending;
    Mp3FrameHeader m_first;  // of the stream's first frame; no sample rate before it
    bool m_formatChanged = false;
};

}  // namespace
}  // namespace plenk::codecs

PLENK_EXPORT_CODEC(plenk::codecs::Mp3DecoderCodec, "mp3_dec", plenk::codecs::kAudioCodecCategory)
