#pragma once
// MPEG audio frame headers as the MP3 reader and the MP3 checker read them:
// bit rates always from the Layer III table of the version.
#include <cstddef>
#include <cstdint>

namespace plenk::codecs {

struct Mp3FrameHeader {
    int version = 1;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    int layer = 0;    // 3 Layer I, 2 Layer II, 1 Layer III
    int padding = 0;
    int mode = 0;         // 3 mono
    int sampleRate = 0;   // Hz, 0 when the header has none
    int bitRate = 0;      // kbit/s, 0 for free format and index 15
    int channels = 0;     // 1 mono, else 2
    int frameLength = 0;  // bytes, 0 without bit rate or sample rate
};

// Byte 0 is 0xFF and byte 1 carries the remaining sync bits without being 0xFF.
inline bool IsMp3FrameSync(std::uint8_t b0, std::uint8_t b1) { return b0 == 0xFF && (b1 & 0xE0) == 0xE0 && b1 != 0xFF; }

// Reads bytes 1 to 3 of a header; byte 0 is not looked at.
Mp3FrameHeader ParseMp3FrameHeader(const std::uint8_t* header);

inline bool IsMp3Layer3(const Mp3FrameHeader& header) { return header.layer == 1; }

// What MPEG audio stands in bytes where no Layer III stream with bit rates
// starts: frames of Layer I or II, or free-format Layer III frames (bit-rate
// index 0, the length only told by the next header), three in a row.
enum class MpegAudioKind { None, LayerOneOrTwo, FreeFormat };
MpegAudioKind FindOtherMpegAudio(const std::uint8_t* data, std::size_t size);

// Offset from the frame start where a "Xing"/"Info"/"VBRI" text would stand.
int Mp3VbrTagOffset(const Mp3FrameHeader& header);

// PCM samples per channel in one frame of the header's version and layer.
int Mp3SamplesPerFrame(const Mp3FrameHeader& header);

// The bit rate of the version's table nearest to `kbps` (the lower of two
// equally near).
int NearestMp3BitRate(const Mp3FrameHeader& header, double kbps);

// The rate (kbit/s) an MP3 at `sampleRate` is written at when its source
// averages `kbps`: of the rates the encoder takes at that sample rate (the
// version's Layer III table from 32 kbit/s, 144 left out, and MPEG-2.5 only
// up to 64 as LAME has it), the nearest, but not below `leastKbps`, or
// where the table does not reach it, not below the table's rate nearest to
// it. 0 for a sample rate no MP3 has.
int Mp3CopyBitRate(int sampleRate, double kbps, int leastKbps);

// The highest rate an MP3 at `sampleRate` can be written at; 0 for a sample
// rate no MP3 has.
int HighestMp3CopyBitRate(int sampleRate);

// Frame and byte counts that a Xing/Info or VBRI header in the first frame
// gives; each 0 when the frame has none.
struct Mp3StreamCounts {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
};
Mp3StreamCounts ReadMp3VbrCounts(const std::uint8_t* frame, std::size_t size, const Mp3FrameHeader& header);

// A "Xing" or "Info" text, letter by letter either spelling ("Xnfo" counts too).
bool IsMp3VbrTagText(const std::uint8_t* text);

// True with the frame's header when `frame` (of `size` bytes) starts with a
// frame whose Xing/Info tag is present in `vbrTag`.
bool ReadFirstMp3Frame(const std::uint8_t* frame, std::size_t size, Mp3FrameHeader& header, bool& vbrTag);

}  // namespace plenk::codecs
