// Block codec 2: MP3 bytes through the audio library's decoder and encoder.
#include "watermark/QelDll/QelDll.h"
#include "watermark/QelDll/library/JobSupport.h"
#include "watermark/QelDll/library/LibraryState.h"
#include "watermark/QelDll/library/Mp3BlockCodec.h"

#include <cstring>
#include <new>

using namespace qel;

namespace {

// The codec 2 of the current codec, made at the first Run call.
Mp3BlockCodec* Codec2(WatermarkCodecManager& codec)
{
    // The decoder and encoder must be bound before the codec can be built from them. A failed
    // allocation of the object leaves mp3 null, which the Run calls treat like a missing codec,
    // and the next call tries again. Only an embedding job passes a read-back decoder.
    if (!codec.mp3 && codec.bound() && codec.blockKind == 2)
        codec.mp3.reset(new (std::nothrow) Mp3BlockCodec(
            *codec.decoder(), *codec.encoder(), codec.mp3Embed ? codec.ReadBackDecoder() : nullptr, codec.mp3Embed,
            codec.mp3Payload, codec.payloadLength, codec.mp3LargestInput));
    return codec.mp3.get();
}

}  // namespace

extern "C" {

// Only records the settings and makes sure of the audio library; the Mp3BlockCodec itself waits
// for the first Run call, which reads these fields.
int32_t fnQel_InitBlockCodec2(int16_t mode, int32_t largestInput)
{
    LibraryState& s = LibraryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    WatermarkCodecManager* begun = s.BeginBlockCodec(mode, 2);
    if (!begun) return 0;
    WatermarkCodecManager& codec = *begun;
    codec.mp3LargestInput = static_cast<std::size_t>(std::max(largestInput, 0));
    codec.mp3Embed = mode == 1;
    // For detection the count is 0, which leaves the payload empty.
    codec.mp3Payload.assign(s.payload, mode == 1 ? static_cast<std::size_t>(s.payloadLength) : 0);
    if (!codec.EnsureAudioLibrary()) return s.Refuse(QEL_STATUS_NOT_BOUND);
    return 1;
}

// Returns 1 in every case; a failure shows only in lastStatus. A refused call hands back the
// previous output pointer and leaves outSize as it was.
int32_t fnQel_RunBlockEncode2(int32_t finalCall, const uint8_t* data, int32_t size, int32_t* outSize, uint8_t** outData)
{
    LibraryState& s = LibraryState::Instance();
    WatermarkCodecManager* codec = s.codec.get();
    Mp3BlockCodec* mp3 = codec && codec->mp3Embed ? Codec2(*codec) : nullptr;
    // Size 0 with null data is accepted, so a final call can come without more input.
    if (!mp3 || size < 0 || (size > 0 && !data)) {
        if (outData) *outData = s.lastBytes;
        return 1;
    }
    const std::int32_t status = mp3->Encode(finalCall == 1, data, static_cast<std::size_t>(size), codec->mp3Output);
    // Fetched anew after each Encode, as the buffer may have moved while growing. The memory
    // belongs to the codec, not to the caller.
    s.lastBytes = codec->mp3Output.data();
    if (outSize) *outSize = static_cast<int32_t>(codec->mp3Output.size());
    if (outData) *outData = s.lastBytes;
    // Only a nonzero status is stored, so a later good block does not wipe out an earlier error.
    if (status != 0) s.lastStatus.store(status);
    return 1;
}

int32_t fnQel_RunBlockDecode2(int32_t finalCall, const uint8_t* data, int32_t size)
{
    LibraryState& s = LibraryState::Instance();
    WatermarkCodecManager* codec = s.codec.get();
    Mp3BlockCodec* mp3 = codec && !codec->mp3Embed ? Codec2(*codec) : nullptr;
    // Once a payload has been detected, further blocks are skipped.
    if (!mp3 || s.detected.load() == 1 || size < 0 || (size > 0 && !data)) return 1;
    bool found = false;
    const std::int32_t status = mp3->Decode(finalCall == 1, data, static_cast<std::size_t>(size), found);
    if (status != 0) s.lastStatus.store(status);
    if (found) s.StoreDetected(*mp3->engine(), *codec);
    return 1;
}

int32_t fnQel_UninitBlockCodec2(void) { return EndBlockCodec(); }

}  // extern "C"
