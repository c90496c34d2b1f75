// Block codecs 1 (16-bit samples) and 3 (PCM bytes of 8, 16 or 24 bits):
// the caller streams audio through the engine on its own thread.
#include "watermark/QelDll/QelDll.h"
#include "watermark/QelDll/library/JobSupport.h"
#include "watermark/QelDll/library/LibraryState.h"
#include "watermark/QelDll/library/Mp3BlockCodec.h"

#include <cstring>
#include <new>

namespace qel {

namespace {

// 8-bit PCM goes through the engine as 16-bit samples.
void Widen8(const std::uint8_t* in, std::size_t count, std::vector<std::uint8_t>& out)
{
    out.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned 8-bit samples centre on 128: 128 becomes 0, 0 becomes -32768 and 255 becomes
        // 32512. The two bytes are then written low byte first, as the engine reads them.
        const auto sample = static_cast<std::int16_t>((in[i] - 128) * 256);
        out[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
    }
}

// Undoes Widen8; count is in samples, so the input holds twice as many bytes.
void Narrow8(const std::uint8_t* in, std::size_t count, std::vector<std::uint8_t>& out)
{
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int sample = static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        // Adding half a step rounds to the nearest 8-bit value, and a sample the engine left alone
        // returns exactly. Near the top the result can leave the range: 32767 gives 128, which the
        // clamp brings back to 127, stored as 255.
        const int rounded = (sample + 128) >> 8;
        out[i] = static_cast<std::uint8_t>(std::clamp(rounded, -128, 127) + 128);
    }
}

// Sets up codec 1 or 3 for (rate, channels, bytes per sample of the engine).
std::int32_t InitPcmCodec(int kind, std::int16_t mode, std::int32_t sampleRate, std::int32_t channels, int sourceBytes,
                          std::int32_t largestInput)
{
    LibraryState& s = LibraryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    WatermarkCodecManager* begun = s.BeginBlockCodec(mode, kind);
    if (!begun) return 0;
    WatermarkCodecManager& codec = *begun;
    // Keeps the caller's sample size, not the engine's: EncodeBytes and DecodeBytes convert when
    // it is 1.
    codec.bytesPerSample = sourceBytes;
    std::unique_ptr<WatermarkEngine> engine;
    const int engineBytes = sourceBytes == 1 ? 2 : sourceBytes;
    if (const std::int32_t status = MakeEngine(sampleRate, channels, engineBytes, engine); status != 0)
        return LibraryState::Instance().Refuse(status);
    const bool prepared =
        mode == 1 ? engine->PrepareEmbedding(s.payload, s.payloadLength) : engine->PrepareDetection(s.payloadLength);
    if (!prepared) return LibraryState::Instance().Refuse(QEL_STATUS_BAD_PAYLOAD);
    // Converts the caller's byte count to engine bytes: 1000 bytes of 8-bit audio need room for
    // 2000, while 16 and 24 bit sizes stay the same. A negative size counts as 0.
    const std::size_t largest = static_cast<std::size_t>(std::max(largestInput, 0)) * engineBytes / sourceBytes;
    try {
        // The stream takes over the engine, which is reached through codec.block from here on.
        // Running out of memory here becomes a status instead of an exception leaving the C
        // interface.
        codec.block = std::make_unique<BlockStream>(std::move(engine), largest);
    } catch (const std::bad_alloc&) {
        return LibraryState::Instance().Refuse(QEL_STATUS_OUT_OF_MEMORY);
    }
    return 1;
}

// Marks what it can; output: marked bytes, or with size 0 the held rest.
std::size_t EncodeBytes(WatermarkCodecManager& codec, const std::uint8_t* data, std::size_t size,
                        const std::uint8_t*& out)
{
    BlockStream& block = *codec.block;
    LibraryState& s = LibraryState::Instance();
    std::size_t produced = 0;
    // An empty input asks for the held samples, so a caller ends its stream with one call of size
    // 0.
    if (size == 0)
        produced = block.TakeHeld(out);
    else {
        // From here data and size describe the widened copy, which lives in the library state and
        // is overwritten by the next 8-bit block.
        if (codec.bytesPerSample == 1) {
            Widen8(data, size, s.widened);
            data = s.widened.data();
            size = s.widened.size();
        }
        produced = block.Embed(data, size);
        out = block.output();
    }
    // Sizes go back to the caller's unit: 2000 bytes from the engine are 1000 samples of 8 bits,
    // and out then points at the narrowed copy instead of the stream's buffer.
    if (codec.bytesPerSample != 1) return produced;
    Narrow8(out, produced / 2, s.narrowed);
    out = s.narrowed.data();
    return produced / 2;
}

void DecodeBytes(WatermarkCodecManager& codec, const std::uint8_t* data, std::size_t size)
{
    LibraryState& s = LibraryState::Instance();
    // The first payload found stands; later input is dropped before any conversion.
    if (s.detected.load() == 1) return;
    if (codec.bytesPerSample == 1) {
        Widen8(data, size, s.widened);
        data = s.widened.data();
        size = s.widened.size();
    }
    if (codec.block->Detect(data, size)) s.StoreDetected(codec.block->engine(), codec);
}

}  // namespace

// Ends a block codec: a stream that never held one whole mark is reported,
// as is a copy of codec 2 whose read-back found none.
std::int32_t EndBlockCodec()
{
    LibraryState& s = LibraryState::Instance();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.codec || s.running) return 0;
    // Taking the codec out under the lock leaves the slot empty, so a second call returns 0. The
    // notify target is copied under the same lock, with a window taking precedence over the
    // callback, because the state may change once it is released.
    std::unique_ptr<WatermarkCodecManager> codec = std::move(s.codec);
    const NotifyTarget target{s.window, s.window ? nullptr : s.callback, s.userValue, MessageLayer::Instance().Epoch()};
    lock.unlock();
    // This pointer leads into the codec, so tooShort must be worked out before the codec is
    // destroyed below.
    WatermarkEngine* engine = codec->block ? &codec->block->engine() : codec->mp3 ? codec->mp3->engine() : nullptr;
    // Codec 2 has no engine while its stream never told a first frame: no
    // mark went into it or was looked for, as in a stream too short for one.
    const bool tooShort = (engine && !engine->embedPassDone() && !engine->decodeTried()) ||
                          (codec->mp3 && (!engine || codec->mp3->copyUnmarked()));
    codec.reset();
    // Sent with the lock released and the codec gone, so the receiver does not meet a mutex held
    // by this call. The function still returns 1, since the codec did end.
    if (tooShort)
        MessageLayer::Instance().Send(target, WM_WATERMARK_ERROR, static_cast<std::uint32_t>(QEL_STATUS_TOO_SHORT));
    return 1;
}

}  // namespace qel

using namespace qel;

extern "C" {

int32_t fnQel_InitBlockCodec(int16_t mode, int32_t sampleRate, int32_t channels, int32_t largestInput)
{
    // Here largestInput counts samples, but InitPcmCodec expects bytes: 4000 samples are passed on
    // as 8000.
    return InitPcmCodec(1, mode, sampleRate, channels, 2, largestInput * 2);
}

// count is in single 16-bit samples over all channels, not in frames; a count of 0 fetches the
// held rest.
int32_t fnQel_RunBlockEncode(const int16_t* samples, int32_t count, int32_t* outCount, int16_t** outSamples)
{
    LibraryState& s = LibraryState::Instance();
    WatermarkCodecManager* codec = s.codec.get();
    // Codecs 1 and 3 both keep their stream in block, so the kind must be checked too, or this
    // call could feed a codec 3 stream.
    if (!codec || !codec->block || codec->blockKind != 1 || count < 0 || (count > 0 && !samples)) {
        if (outSamples) *outSamples = s.lastSamples;
        return 1;
    }
    const std::uint8_t* out = nullptr;
    const std::size_t bytes =
        EncodeBytes(*codec, reinterpret_cast<const std::uint8_t*>(samples), static_cast<std::size_t>(count) * 2, out);
    // The caller gets a pointer into library memory, good only until a later call reuses or frees
    // that buffer.
    s.lastSamples = reinterpret_cast<std::int16_t*>(const_cast<std::uint8_t*>(out));
    if (outCount) *outCount = static_cast<int32_t>(bytes / 2);
    if (outSamples) *outSamples = s.lastSamples;
    return 1;
}

int32_t fnQel_RunBlockDecode(const int16_t* samples, int32_t count)
{
    WatermarkCodecManager* codec = LibraryState::Instance().codec.get();
    // Unlike encoding, an empty block has nothing to do here and is ignored.
    if (codec && codec->block && codec->blockKind == 1 && samples && count > 0)
        DecodeBytes(*codec, reinterpret_cast<const std::uint8_t*>(samples), static_cast<std::size_t>(count) * 2);
    return 1;
}

int32_t fnQel_UninitBlockCodec(void) { return EndBlockCodec(); }

int32_t fnQel_InitBlockCodec3(int16_t mode, int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                              int32_t largestInput)
{
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24) return 0;
    // Bits become bytes per sample, 1, 2 or 3; largestInput is already in bytes, so it is not
    // scaled as for codec 1.
    return InitPcmCodec(3, mode, sampleRate, channels, bitsPerSample / 8, largestInput);
}

// Sizes in and out are bytes in the caller's own sample format, also for 8-bit audio.
int32_t fnQel_RunBlockEncode3(const uint8_t* data, int32_t size, int32_t* outSize, uint8_t** outData)
{
    LibraryState& s = LibraryState::Instance();
    WatermarkCodecManager* codec = s.codec.get();
    if (!codec || !codec->block || codec->blockKind != 3 || size < 0 || (size > 0 && !data)) {
        if (outData) *outData = s.lastBytes;
        return 1;
    }
    const std::uint8_t* out = nullptr;
    const std::size_t bytes = EncodeBytes(*codec, data, static_cast<std::size_t>(size), out);
    s.lastBytes = const_cast<std::uint8_t*>(out);
    if (outSize) *outSize = static_cast<int32_t>(bytes);
    if (outData) *outData = s.lastBytes;
    return 1;
}

// Returns 1 whether or not a payload was found; a detection is passed on through StoreDetected.
int32_t fnQel_RunBlockDecode3(const uint8_t* data, int32_t size)
{
    WatermarkCodecManager* codec = LibraryState::Instance().codec.get();
    if (codec && codec->block && codec->blockKind == 3 && data && size > 0)
        DecodeBytes(*codec, data, static_cast<std::size_t>(size));
    return 1;
}

int32_t fnQel_UninitBlockCodec3(void) { return EndBlockCodec(); }

}  // extern "C"
