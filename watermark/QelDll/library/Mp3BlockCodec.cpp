/*
 * Marks or detects in an MP3 stream that arrives in pieces of any size. Bytes collect in m_start
 * until the first frame is known; then Start sets up the engine and codecs, and the decoder's PCM
 * flows through the block stream. When embedding, the marked PCM is encoded again and each new
 * part of the copy is decoded once more to prove that the mark can be read. The last call flushes
 * every stage, and the first failure ends the work.
 */
#include "watermark/QelDll/library/Mp3BlockCodec.h"

#include "platform/codecs/Mp3FrameHeader.h"
#include "watermark/QelAudioLib/Mp3NoStream.h"
#include "watermark/QelDll/QelDll.h"
#include "watermark/QelDll/library/JobSupport.h"

#include <algorithm>
#include <new>

namespace qel {

namespace {

// Hands one put of MP3 bytes to the decoder and every PCM piece it gives
// out to `take`, taking output while its queue is full.
template <typename Take>
std::int32_t PutToDecoder(IAudioDecoder& decoder, const std::uint8_t* data, std::size_t size, bool last, Take& take)
{
    // data may be null when size is 0, so an empty put passes this address instead.
    static const std::uint8_t kNothing = 0;
    bool handedIn = false;
    // A full queue is no failure: output is taken until none is ready, then the same bytes are
    // offered again.
    while (!handedIn) {
        const AudioResult put =
            decoder.PutInput(size ? data : &kNothing, static_cast<std::uint32_t>(size), last ? 1 : 0);
        if (put < 0 && put != AudioStatus::InputQueueFull) return put;
        handedIn = put != AudioStatus::InputQueueFull;
        bool tookOutput = false;
        for (;;) {
            const std::uint8_t* pcm = nullptr;
            std::uint32_t bytes = 0;
            const AudioResult got = decoder.GetOutput(&pcm, &bytes);
            if (got == AudioStatus::EndOfStream) return 0;
            if (got < 0) return got;
            if (bytes == 0) break;
            tookOutput = true;
            if (const std::int32_t status = take(pcm, bytes); status != 0) return status;
        }
        // A full queue that gives no output cannot take the data.
        if (!handedIn && !tookOutput) return AudioStatus::InputQueueFull;
    }
    return 0;
}

// Hands MP3 bytes to a decoder in puts of at most `piece` bytes, the most
// one put takes, and every PCM piece it gives out to `take`: the bytes held
// back until the first frame was told are many pieces at once.
template <typename Take>
std::int32_t FeedDecoder(IAudioDecoder& decoder, std::size_t piece, const std::uint8_t* data, std::size_t size,
                         bool last, Take&& take)
{
    std::size_t at = 0;
    // Runs at least once, so an empty final call still carries `last` to the decoder. With a piece
    // of 1000 and 2500 bytes the puts are 1000, 1000 and 500, and only the third can be the last.
    do {
        const std::size_t n = std::min(piece, size - at);
        if (const std::int32_t status = PutToDecoder(decoder, data + at, n, last && at + n == size, take); status != 0)
            return status;
        at += n;
    } while (at < size);
    return 0;
}

}  // namespace

Mp3BlockCodec::Mp3BlockCodec(IAudioDecoder& decoder, IAudioEncoder& encoder, IAudioDecoder* readBack, bool embed,
                             std::string payload, int payloadLength, std::size_t largestInput)
    : m_decoder(decoder),
      m_encoder(encoder),
      m_readBack(readBack),
      m_embed(embed),
      m_payload(std::move(payload)),
      m_payloadLength(payloadLength),
      m_largestInput(largestInput)
{
}

// The decoders and the encoder belong to the caller and outlive this object, so they are reset for
// their next user.
Mp3BlockCodec::~Mp3BlockCodec()
{
    m_decoder.Reset();
    m_encoder.Reset();
    if (m_readBack) m_readBack->Reset();
}

// Runs once the first frame has told the format. m_started is set at the very end, so after a
// failure the rest of the class treats the stream as not begun.
std::int32_t Mp3BlockCodec::Start(const plenk::codecs::Mp3FrameHeader& frame, bool vbr)
{
    // A copy that could not be read back is refused before any work is done.
    if (m_embed && !m_readBack) return QEL_STATUS_NOT_BOUND;
    std::unique_ptr<WatermarkEngine> engine;
    if (const std::int32_t status = MakeEngine(frame.sampleRate, frame.channels, 2, engine); status != 0) return status;
    const bool prepared = m_embed ? engine->PrepareEmbedding(m_payload.c_str(), m_payloadLength)
                                  : engine->PrepareDetection(m_payloadLength);
    if (!prepared) return QEL_STATUS_BAD_PAYLOAD;
    m_block = std::make_unique<BlockStream>(std::move(engine), m_largestInput);
    // One second of 16-bit PCM: at 44100 Hz in stereo 2 * 2 * 44100 = 176400 bytes, which TakePcm
    // passes on unmarked.
    m_leadInLeft = m_embed ? 2ull * frame.channels * frame.sampleRate : 0;
    const auto bufferSize = static_cast<std::uint32_t>(std::max<std::size_t>(3 * m_largestInput, kAudioBufferSizeMin));
    // The size the decoders are started with is also the most that FeedDecoder hands them in one
    // put.
    m_decoderInput = bufferSize;
    if (m_embed) {
        const AudioStreamFormat format{frame.sampleRate, 16, frame.channels,
                                       MarkedCopyBitRate(frame.sampleRate, frame.bitRate), vbr ? 1 : 0};
        if (const AudioResult r = m_encoder.Start(bufferSize); r < 0) return r;
        if (const AudioResult r = m_encoder.SetParams(StreamFormat, &format, sizeof format); r < 0) return r;
        if (const AudioResult r = m_readBack->Start(bufferSize); r < 0) return r;
        const std::int32_t status =
            m_copyCheck.Start(frame.sampleRate, frame.channels, m_largestInput, m_payloadLength, false);
        if (status != 0) return status;
    }
    if (const AudioResult r = m_decoder.Start(bufferSize); r < 0) return r;
    m_started = true;
    return 0;
}

// Brings MP3 bytes to the decoder, first through the start finder. Until that has a verdict, calls
// return 0 without any PCM.
template <typename Take>
std::int32_t Mp3BlockCodec::Feed(bool finalCall, const std::uint8_t* data, std::size_t size, Take&& take)
{
    using Verdict = plenk::codecs::Mp3StreamStartFinder::Verdict;
    if (finalCall) size = 0;  // the last call brings no bytes
    if (!m_started) {
        Verdict verdict = Verdict::NeedMore;
        try {
            verdict = m_start.Take(data, size, finalCall);
        } catch (const std::bad_alloc&) {
            return QEL_STATUS_OUT_OF_MEMORY;
        }
        switch (verdict) {
            case Verdict::NeedMore:
                return 0;
            case Verdict::TagCut:  // as the file job's reader, for a tag that runs past the file
                return AudioStatus::ReadFailed;
            case Verdict::NoStream:
                return NoMp3StreamStatus(m_start.audio(), m_start.audioSize());
            case Verdict::Found:
                break;
        }
        if (const std::int32_t status = Start(m_start.header(), m_start.vbrTag()); status != 0) return status;
        // The finder holds all bytes so far, this call's included, so they are fed from there and
        // must not be fed from `data` again. They are released only after the decoder has had
        // them.
        const std::int32_t status =
            FeedDecoder(m_decoder, m_decoderInput, m_start.audio(), m_start.audioSize(), false, take);
        m_start.Release();
        // A stream whose start is settled only by the final call goes on to the empty put below,
        // which tells the decoder that the input has ended.
        if (status != 0 || !finalCall) return status;
    }
    return FeedDecoder(m_decoder, m_decoderInput, data, size, finalCall, take);
}

std::int32_t Mp3BlockCodec::CollectEncoded(std::vector<std::uint8_t>& out, bool toTheEnd)
{
    for (;;) {
        const std::uint8_t* mp3 = nullptr;
        std::uint32_t bytes = 0;
        const AudioResult got = m_encoder.GetOutput(&mp3, &bytes);
        if (got == AudioStatus::EndOfStream) return 0;
        if (got < 0) return got;
        if (bytes == 0 && !toTheEnd) return 0;
        out.insert(out.end(), mp3, mp3 + bytes);
        if (bytes == 0) return 0;
    }
}

std::int32_t Mp3BlockCodec::ToEncoder(const std::uint8_t* pcm, std::size_t size, std::vector<std::uint8_t>& out)
{
    constexpr std::size_t kPiece = kAudioBufferSizeMin;
    for (std::size_t at = 0; at < size;) {
        const auto piece = static_cast<std::uint32_t>(std::min(kPiece, size - at));
        const AudioResult put = m_encoder.PutInput(pcm + at, piece, 0);
        if (put < 0 && put != AudioStatus::InputQueueFull) return put;
        // The position moves only when the piece was accepted. After a full queue, collecting
        // output makes room and the same piece is offered again.
        if (put == 0) at += piece;
        if (const std::int32_t status = CollectEncoded(out, false); status != 0) return status;
    }
    return 0;
}

std::int32_t Mp3BlockCodec::TakePcm(const std::uint8_t* pcm, std::size_t size, std::vector<std::uint8_t>& out)
{
    // With 76400 lead-in bytes left and 100000 arriving, 76400 go straight to the encoder and
    // 23600 to the block stream. The first block thus begins exactly where the lead-in ends,
    // however the decoder cuts its pieces.
    const std::size_t unmarked = static_cast<std::size_t>(std::min<std::uint64_t>(m_leadInLeft, size));
    m_leadInLeft -= unmarked;
    if (const std::int32_t status = ToEncoder(pcm, unmarked, out); status != 0) return status;
    const std::size_t marked = m_block->Embed(pcm + unmarked, size - unmarked);
    return ToEncoder(m_block->output(), marked, out);
}

// The order matters: the PCM left over from the last block goes in unmarked, so the copy keeps its
// full length, then the empty last put, then whatever the encoder still holds.
std::int32_t Mp3BlockCodec::EndCopy(std::vector<std::uint8_t>& out)
{
    const std::uint8_t* rest = nullptr;
    const std::size_t held = m_block->TakeHeld(rest);
    std::int32_t status = ToEncoder(rest, held, out);
    static const std::uint8_t kNothing = 0;
    if (status == 0) status = m_encoder.PutInput(&kNothing, 0, 1);
    if (status == 0) status = CollectEncoded(out, true);
    return status;
}

std::int32_t Mp3BlockCodec::ReadBack(const std::vector<std::uint8_t>& copy, bool last)
{
    // Once the mark is read, the rest of the copy is not decoded again.
    if (!m_copyCheck.found() && (last || !copy.empty())) {
        const auto look = [this](const std::uint8_t* pcm, std::size_t bytes) {
            m_copyCheck.Feed(pcm, bytes);
            return 0;
        };
        const std::int32_t status = FeedDecoder(*m_readBack, m_decoderInput, copy.data(), copy.size(), last, look);
        if (status != 0) return status;
    }
    // Judged on the last call only, since until then the mark may still be on its way.
    m_copyUnmarked = last && !m_copyCheck.Found(m_payload.c_str(), m_payloadLength);
    return m_copyUnmarked ? QEL_STATUS_TOO_SHORT : 0;
}

std::int32_t Mp3BlockCodec::Encode(bool finalCall, const std::uint8_t* data, std::size_t size,
                                   std::vector<std::uint8_t>& out)
{
    out.clear();
    // A failure is reported once; later calls return 0 with an empty `out`.
    if (m_failed) return 0;
    const auto take = [&](const std::uint8_t* pcm, std::size_t bytes) { return TakePcm(pcm, bytes, out); };
    std::int32_t status = Feed(finalCall, data, size, take);
    // EndCopy comes before ReadBack so that the final bytes of the copy are checked as well.
    if (status == 0 && finalCall && m_started) status = EndCopy(out);
    if (status == 0 && m_started) status = ReadBack(out, finalCall);
    // Done after a failure too, and only once ReadBack has finished with its decoder.
    if (finalCall && m_started) {
        m_decoder.Reset();
        m_encoder.Reset();
        m_readBack->Reset();
    }
    m_failed = status != 0;
    return status;
}

std::int32_t Mp3BlockCodec::Decode(bool finalCall, const std::uint8_t* data, std::size_t size, bool& found)
{
    found = false;
    if (m_failed) return 0;
    const std::int32_t status = Feed(finalCall, data, size, [&](const std::uint8_t* pcm, std::size_t bytes) {
        // After a hit the rest of this call's PCM is decoded but no longer examined. `found` tells
        // of this call alone and starts false in the next.
        found = found || m_block->Detect(pcm, bytes);
        return 0;
    });
    if (finalCall) m_decoder.Reset();
    m_failed = status != 0;
    return status;
}

}  // namespace qel
