#pragma once
#include "platform/codecs/Mp3StreamStart.h"
#include "watermark/QelAudioLib/QelAudioLib.h"
#include "watermark/QelDll/library/BlockStream.h"
#include "watermark/QelDll/library/StreamMarkCheck.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// Block codec 2: MP3 bytes in; the audio library's decoder gives PCM, the
// engine marks it (after one unmarked second) or looks for the mark, and for
// embedding the encoder makes MP3 bytes again with the first frame's rate
// and channels, at the bit rate the file job's copy of it has. A second
// decoder reads the copy back as it is made: the last call ends with
// QEL_STATUS_TOO_SHORT when the copy holds no whole mark.
class Mp3BlockCodec final {
public:
    // readBack: needed for embedding, unused for detection.
    Mp3BlockCodec(IAudioDecoder& decoder, IAudioEncoder& encoder, IAudioDecoder* readBack, bool embed,
                  std::string payload, int payloadLength, std::size_t largestInput);
    ~Mp3BlockCodec();
    Mp3BlockCodec(const Mp3BlockCodec&) = delete;
    Mp3BlockCodec& operator=(const Mp3BlockCodec&) = delete;

    // Embeds; `out` gets the MP3 bytes of this call. 0 or a status.
    std::int32_t Encode(bool finalCall, const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
    // Detects; true in `found` once the mark was read.
    std::int32_t Decode(bool finalCall, const std::uint8_t* data, std::size_t size, bool& found);

    // Null until the first frame was seen.
    WatermarkEngine* engine() { return m_block ? &m_block->engine() : nullptr; }
    // The last encode call found no whole mark in the copy.
    bool copyUnmarked() const { return m_copyUnmarked; }

private:
    // Builds the engine and starts the decoder (and encoder) for the
    // stream's first frame.
    std::int32_t Start(const plenk::codecs::Mp3FrameHeader& frame, bool vbr);
    // Hands a call's bytes to the decoder from the stream's first frame on,
    // found as the file job's reader finds it: bytes are held until they
    // tell where it stands, and a stream in which none starts ends with the
    // status the file job gives for it.
    template <typename Take>
    std::int32_t Feed(bool finalCall, const std::uint8_t* data, std::size_t size, Take&& take);
    std::int32_t TakePcm(const std::uint8_t* pcm, std::size_t size, std::vector<std::uint8_t>& out);
    std::int32_t ToEncoder(const std::uint8_t* pcm, std::size_t size, std::vector<std::uint8_t>& out);
    std::int32_t CollectEncoded(std::vector<std::uint8_t>& out, bool toTheEnd);
    // Hands the held remainder to the encoder unmarked and collects its end.
    std::int32_t EndCopy(std::vector<std::uint8_t>& out);
    // Looks for the mark in the copy's bytes of this call; at the last one, a
    // copy that has none is QEL_STATUS_TOO_SHORT.
    std::int32_t ReadBack(const std::vector<std::uint8_t>& copy, bool last);

    IAudioDecoder& m_decoder;
    IAudioEncoder& m_encoder;
    IAudioDecoder* m_readBack;
    bool m_embed;
    std::string m_payload;
    int m_payloadLength;
    std::size_t m_largestInput;
    std::size_t m_decoderInput = 0;  // the most bytes one put to a decoder takes
    bool m_started = false;
    bool m_failed = false;
    plenk::codecs::Mp3StreamStartFinder m_start;  // until the first frame was told
    std::unique_ptr<BlockStream> m_block;
    std::uint64_t m_leadInLeft = 0;  // PCM bytes still to pass unmarked
    StreamMarkCheck m_copyCheck;
    bool m_copyUnmarked = false;
};

}  // namespace qel
