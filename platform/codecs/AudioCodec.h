#pragma once
// The codec plug-in contract: what "mp3_dec.so", "mp3_enc.so", "aac_dec.so" and
// "aac_enc.so" export and what the audio library's codec wrappers drive.
#include <cstddef>
#include <cstdint>
#include <new>

namespace plenk::codecs {

enum class CodecResult : int {
    Ok = 0,
    NotEnoughData = 1,  // the input holds no complete frame yet
    EndOfStream = 2,    // the input ended and everything has been handed out
    Failed = -1,        // the codec failed on the data
    BadParams = -2,     // Init refused its parameters
    FormatChanged = -3, // decoders: the stream's sample rate or channel count changed part-way
};

struct CodecParams {
    int sampleRate = 0;          // encoders: rate of the PCM input
    int bitsPerSample = 0;       // encoders: 8 or 16
    int channels = 0;            // encoders: channels of the PCM input
    int bitRate = 0;             // encoders: output bit rate in bit/s
    int decoderOptions[4] = {};  // decoder-specific switches (AAC: 18, 1, 777, 0)
    // MP3 encoder: the stream opens with a frame kept for the gapless header
    // (GetGaplessHeader), which only a writer that can go back fills in.
    bool gaplessHeader = false;
};

struct CodecInfo {
    std::size_t suggestedOutputSize = 0;  // largest block one GetFrame writes
};

// A block of media bytes. The codec reads from the front of an input block
// (advancing `data`, lowering `size`) and fills an output block up to `capacity`.
struct MediaBlock {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool endOfStream = false;  // input: no more bytes will follow
};

// One codec instance: converts whole frames between media blocks.
class AudioCodec {
public:
    virtual ~AudioCodec() = default;
    virtual CodecResult Init(const CodecParams& params) = 0;
    virtual CodecResult GetInfo(CodecInfo& info) = 0;
    virtual CodecResult GetFrame(MediaBlock& in, MediaBlock& out) = 0;
    virtual CodecResult Reset() = 0;
    // Encoders, once the stream has ended: the header that goes over the
    // stream's first frame and tells decoders how many samples of delay and
    // padding to leave out; none (size 0) unless Init asked for it.
    virtual CodecResult GetGaplessHeader(MediaBlock& out)
    {
        out.size = 0;
        return CodecResult::Ok;
    }
};

// What a plug-in offers: one descriptor per codec object, chained by `next`.
class CodecObjectDescriptor {
public:
    virtual ~CodecObjectDescriptor() = default;
    virtual AudioCodec* CreateInstance() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetCategory() const = 0;
    const CodecObjectDescriptor* next = nullptr;
};

// The writable record "ExportObjectsList" returns; the loader fills in the
// link and the module handle.
struct CodecModuleRecord {
    const CodecObjectDescriptor* first = nullptr;
    CodecModuleRecord* next = nullptr;
    void* moduleHandle = nullptr;
};

using ExportObjectsListProc = CodecModuleRecord* (*)();

inline constexpr char kExportObjectsListName[] = "ExportObjectsList";
inline constexpr char kAudioCodecCategory[] = "AudioCodecObject";

// A descriptor for codec class T, for use inside a plug-in.
template <class T>
class CodecDescriptor final : public CodecObjectDescriptor {
public:
    CodecDescriptor(const char* name, const char* category) : m_name(name), m_category(category) {}
    AudioCodec* CreateInstance() const override { return new (std::nothrow) T(); }
    const char* GetName() const override { return m_name; }
    const char* GetCategory() const override { return m_category; }

private:
    const char* m_name;
    const char* m_category;
};

}  // namespace plenk::codecs

// Defines the plug-in's "ExportObjectsList" offering one codec class.
#define PLENK_EXPORT_CODEC(CodecClass, name, category)                                                      \
    extern "C" __attribute__((visibility("default"))) plenk::codecs::CodecModuleRecord* ExportObjectsList() \
    {                                                                                                       \
        static plenk::codecs::CodecDescriptor<CodecClass> descriptor(name, category);                       \
        static plenk::codecs::CodecModuleRecord record;                                                     \
        record.first = &descriptor;                                                                         \
        return &record;                                                                                     \
    }
