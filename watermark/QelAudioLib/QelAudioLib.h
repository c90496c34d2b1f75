#pragma once
// QelAudioLib: audio file readers and writers and codec wrappers, reached
// through a factory. Every operation returns a signed 32-bit status: 0 success,
// negative failure (AudioStatus), 1 item absent, 16 end of stream.
#include <cstdint>

using AudioResult = std::int32_t;

// Version tag of the interface set; CreateAudioFactory compares it exactly.
#define AUDIO_FACTORY_INTERFACE_ID "5E5A9B71-2E97-484c-BE91-A48C1C9032EA"

enum AudioFactoryType : unsigned { AudioFactoryWav = 0, AudioFactoryMp3 = 1, AudioFactoryAac = 2, AudioFactoryWma = 3 };

struct AudioStreamFormat {
    std::int32_t sampleRate;  // Hz
    std::int32_t bitsPerSample;
    std::int32_t channels;
    std::int32_t bitRate;    // kbit/s (the WAV reader: the WAVE format tag)
    std::int32_t vbrHeader;  // MP3 reader: 1 when the first frame is a Xing/Info frame
};
static_assert(sizeof(AudioStreamFormat) == 20);

enum AudioDataId : std::uint32_t {
    StreamFormat = 0,
    WaveHeader = 16,
    Id3v1Tag = 0x1010,
    Id3v2Tag = 0x1020,
    // MP3: the APEv2 and Lyrics3 tags between the audio and the ID3v1 tag,
    // byte for byte in their order.
    TagsAfterAudio = 0x1030,
    WmaHeaderInfo = 0x2010,
    WmaMediaType = 0x2020,
};

// Handed from a WMA reader to a WMA writer: what the writer needs to encode
// with the source's settings and carry its metadata over. `profile` and
// `headerInfo` stay owned by the reader and live until its Close.
struct WmaHeaderInfoRecord {
    std::int32_t audioOutput;
    std::int32_t streamCount;
    std::uint16_t* streamNumbers;  // caller's array of streamCount entries
    const void* profile;
    const void* headerInfo;
};

namespace AudioStatus {
inline constexpr AudioResult Success = 0;
inline constexpr AudioResult ItemAbsent = 1;
inline constexpr AudioResult EndOfStream = 16;
inline constexpr AudioResult NullPointer = static_cast<AudioResult>(0x80041001);
inline constexpr AudioResult OutOfMemory = static_cast<AudioResult>(0x80041002);
inline constexpr AudioResult NotInitialised = static_cast<AudioResult>(0x80045101);
inline constexpr AudioResult AlreadyInitialised = static_cast<AudioResult>(0x80045102);
inline constexpr AudioResult NoFormat = static_cast<AudioResult>(0x80045103);
inline constexpr AudioResult FormatAlreadySet = static_cast<AudioResult>(0x80045104);
inline constexpr AudioResult NotStarted = static_cast<AudioResult>(0x80045105);
inline constexpr AudioResult AlreadyStarted = static_cast<AudioResult>(0x80045106);
// More than 6 channels; the encoder also refuses none.
inline constexpr AudioResult BadChannelCount = static_cast<AudioResult>(0x80045107);
inline constexpr AudioResult BadBitsPerSample = static_cast<AudioResult>(0x80045108);
inline constexpr AudioResult BadSampleRate = static_cast<AudioResult>(0x80045109);
inline constexpr AudioResult BadBitRate = static_cast<AudioResult>(0x80045110);
inline constexpr AudioResult BufferTooLarge = static_cast<AudioResult>(0x80045111);
inline constexpr AudioResult BufferTooSmall = static_cast<AudioResult>(0x80045112);
inline constexpr AudioResult RequestTooLarge = static_cast<AudioResult>(0x80045113);
// The codec's input queue has no room for the block; nothing was taken:
// take output (GetOutput) and hand the block in again.
inline constexpr AudioResult InputQueueFull = static_cast<AudioResult>(0x80045114);
// The block does not end on a whole sample frame; nothing was taken.
inline constexpr AudioResult PartialSampleFrame = static_cast<AudioResult>(0x80045115);
inline constexpr AudioResult Mp3PluginMissing = static_cast<AudioResult>(0x80045201);
inline constexpr AudioResult PipelineFailed = static_cast<AudioResult>(0x80045202);
inline constexpr AudioResult AacPluginMissing = static_cast<AudioResult>(0x80045203);
inline constexpr AudioResult AacParamsRefused = static_cast<AudioResult>(0x80045204);
inline constexpr AudioResult Mp3ParamsRefused = static_cast<AudioResult>(0x80045205);
// The codec failed on the stream's data; the block's audio is lost.
inline constexpr AudioResult CodecFailed = static_cast<AudioResult>(0x80045206);
inline constexpr AudioResult NoFile = static_cast<AudioResult>(0x80045301);
inline constexpr AudioResult FileAlreadyOpen = static_cast<AudioResult>(0x80045302);
inline constexpr AudioResult OpenFailed = static_cast<AudioResult>(0x80045303);
inline constexpr AudioResult ReadFailed = static_cast<AudioResult>(0x80045304);
inline constexpr AudioResult WriteFailed = static_cast<AudioResult>(0x80045305);
inline constexpr AudioResult Id3v2NotAtStart = static_cast<AudioResult>(0x80045306);
inline constexpr AudioResult SizeUnknown = static_cast<AudioResult>(0x80045307);
// No MPEG audio frame in the first 4,000 bytes after the ID3v2 tag.
inline constexpr AudioResult NoFrameSync = static_cast<AudioResult>(0x80045308);
inline constexpr AudioResult NotRiffWave = static_cast<AudioResult>(0x80045309);
// The data would not fit the 32-bit sizes of a WAV file; nothing was written.
inline constexpr AudioResult FileTooLarge = static_cast<AudioResult>(0x8004530A);
// The stream's sample rate or channel count changes part-way (files joined
// end to end): no one PCM format holds it.
inline constexpr AudioResult StreamFormatChanges = static_cast<AudioResult>(0x8004530B);
// MPEG audio of Layer I or II (MP1, MP2), not Layer III.
inline constexpr AudioResult NotLayer3 = static_cast<AudioResult>(0x8004530C);
// Free-format Layer III: frames without a bit rate, which are not decoded.
inline constexpr AudioResult FreeFormat = static_cast<AudioResult>(0x8004530D);
}  // namespace AudioStatus

// Buffer sizes that every buffer-size setter accepts, inclusive.
inline constexpr std::uint32_t kAudioBufferSizeMin = 4608;
inline constexpr std::uint32_t kAudioBufferSizeMax = 10485760;

class IAudioFileReader {
public:
    virtual ~IAudioFileReader() = default;
    virtual AudioResult Init(const char* pluginFolder) = 0;
    virtual AudioResult Open(const char* path) = 0;
    virtual AudioResult GetData(std::uint32_t id, void* buffer, std::uint32_t* size) = 0;
    virtual AudioResult GetDataSize(std::int64_t* size) = 0;
    virtual AudioResult GetDuration(std::int32_t* seconds) = 0;
    virtual AudioResult Read(void* buffer, std::uint32_t bytes, std::uint32_t* delivered) = 0;
    virtual AudioResult Close() = 0;
    virtual AudioResult SetReadBufferSize(std::uint32_t bytes) = 0;
    virtual AudioResult SetOutputBufferSize(std::uint32_t bytes) = 0;
    virtual AudioResult Uninit() = 0;
};

class IAudioFileWriter {
public:
    virtual ~IAudioFileWriter() = default;
    virtual AudioResult Init(const char* pluginFolder) = 0;
    virtual AudioResult Open(const char* path) = 0;
    virtual AudioResult SetData(std::uint32_t id, const void* data, std::uint32_t size) = 0;
    virtual AudioResult Write(const void* data, std::uint32_t bytes, std::uint32_t* accepted) = 0;
    virtual AudioResult Close() = 0;
    virtual AudioResult SetOutputBufferSize(std::uint32_t bytes) = 0;
    virtual AudioResult SetInputBufferSize(std::uint32_t bytes) = 0;
    virtual AudioResult Uninit() = 0;
};

// Decoders and encoders share one layout.
class IAudioCodec {
public:
    virtual ~IAudioCodec() = default;
    virtual AudioResult Init(const char* pluginFolder) = 0;
    virtual AudioResult Close() = 0;
    virtual AudioResult SetParams(std::uint32_t id, const AudioStreamFormat* format, std::uint32_t size) = 0;
    virtual AudioResult PutInput(const void* data, std::uint32_t bytes, std::int32_t last) = 0;
    virtual AudioResult GetOutput(const std::uint8_t** data, std::uint32_t* bytes) = 0;
    virtual AudioResult Start(std::uint32_t inputBufferSize) = 0;
    virtual AudioResult Reset() = 0;
};

class IAudioDecoder : public IAudioCodec {};
class IAudioEncoder : public IAudioCodec {};

class IAudioFactory {
public:
    virtual ~IAudioFactory() = default;
    virtual IAudioFileReader* CreateReader() = 0;
    virtual IAudioFileWriter* CreateWriter() = 0;
    virtual IAudioDecoder* CreateDecoder() = 0;
    virtual IAudioEncoder* CreateEncoder() = 0;
};

extern "C" {
// Null for a wrong interface id, a type other than 0 to 3, or no memory.
__attribute__((visibility("default"))) IAudioFactory* CreateAudioFactory(const char* interfaceId, unsigned type);
__attribute__((visibility("default"))) void DestroyAudioFactory(IAudioFactory* factory);
}
