/*
 * Decodes MPEG audio headers by table and builds on that to find frame lengths, read Xing/Info and
 * VBRI counts, choose bit rates to write and recognise Layer I, Layer II and free-format streams.
 * ParseMp3FrameHeader is the base of the header readers, but it takes every bit rate from a Layer
 * III table, so the search for other layers works out lengths with tables of its own. Nothing is
 * kept between calls, and the byte buffers stay the caller's.
 */
#include "platform/codecs/Mp3FrameHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plenk::codecs {
namespace {

// The row is the header's two version bits and the column its sample-rate index, so the order of
// rows must not change.
constexpr int kRates[4][3] = {
    {11025, 12000, 8000},   // MPEG-2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG-2
    {44100, 48000, 32000},  // MPEG-1
};
// Index 0 (free format) and index 15 both hold 0, which the callers read as no bit rate.
constexpr int kMpeg1Rates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kMpeg2Rates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// The rates the encoder writes, and the top of each version's table (MPEG-2.5
// only up to 64 as LAME has it).
constexpr int kWritable[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
int HighestWritable(int version) { return version == 3 ? 320 : version == 2 ? 160 : 64; }

// The version whose table holds `sampleRate`; -1 for none.
int VersionOfRate(int sampleRate)
{
    // Zeros are passed over, so a sample rate of 0 gives -1 and not the reserved version.
    for (int v = 0; v < 4; ++v)
        for (const int rate : kRates[v])
            if (rate != 0 && rate == sampleRate) return v;
    return -1;
}

// Frame length of a Layer I or II header by the tables of those layers.
int LayerOneOrTwoLength(const std::uint8_t* h)
{
    static constexpr int kMpeg1Layer1[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
    static constexpr int kMpeg1Layer2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    static constexpr int kMpeg2Layer1[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
    const Mp3FrameHeader f = ParseMp3FrameHeader(h);
    if (f.version == 1 || f.sampleRate == 0 || (f.layer != 2 && f.layer != 3)) return 0;
    // The index is taken from the header again, since `f.bitRate` comes from the wrong table for
    // these layers.
    const int index = (h[2] >> 4) & 15;
    const int kbps = f.layer == 3   ? (f.version == 3 ? kMpeg1Layer1 : kMpeg2Layer1)[index]
                     : f.version == 3 ? kMpeg1Layer2[index]
                                      : kMpeg2Rates[index];
    if (kbps == 0) return 0;
    return f.layer == 3 ? 4 * (12000 * kbps / f.sampleRate + f.padding) : 144000 * kbps / f.sampleRate + f.padding;
}

// A free-format Layer III header: the same version, layer, sample rate and
// channel mode stand again at the next frame.
bool IsFreeFormatLayer3(const std::uint8_t* h)
{
    const Mp3FrameHeader f = ParseMp3FrameHeader(h);
    return IsMp3Layer3(f) && f.version != 1 && f.sampleRate != 0 && ((h[2] >> 4) & 15) == 0;
}
bool SameFreeFormat(const std::uint8_t* a, const std::uint8_t* b)
{
    // The mask 0xFC leaves out the padding and private bits, which may differ between frames of
    // one stream.
    return a[1] == b[1] && (a[2] & 0xFC) == (b[2] & 0xFC) && (a[3] & 0xC0) == (b[3] & 0xC0);
}

std::uint32_t LoadBe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

Mp3FrameHeader ParseMp3FrameHeader(const std::uint8_t* h)
{
    Mp3FrameHeader f;
    f.version = (h[1] >> 3) & 3;
    f.layer = (h[1] >> 1) & 3;
    const int bitRateIndex = (h[2] >> 4) & 15;
    const int rateIndex = (h[2] >> 2) & 3;
    f.padding = (h[2] >> 1) & 1;
    f.mode = (h[3] >> 6) & 3;
    f.channels = f.mode == 3 ? 1 : 2;
    f.sampleRate = rateIndex == 3 ? 0 : kRates[f.version][rateIndex];
    f.bitRate = f.version == 3 ? kMpeg1Rates[bitRateIndex] : kMpeg2Rates[bitRateIndex];
    if (f.version == 1) f.bitRate = 0;
    // Leaves before the divisions below; the fields read so far stay valid and `frameLength` stays
    // 0.
    if (f.bitRate == 0 || f.sampleRate == 0) return f;
    // The factor is samples per frame / 8 * 1000 for kbit/s: 1152 samples give 144000, and the 576
    // of MPEG-2 Layer III give 72000. So 128 kbit/s at 44100 Hz makes 417 bytes, and 64 kbit/s at
    // 22050 Hz makes 208.
    if (f.layer == 3)
        f.frameLength = 4 * (12000 * f.bitRate / f.sampleRate + f.padding);
    else if (f.version == 3)
        f.frameLength = 144000 * f.bitRate / f.sampleRate + f.padding;
    else
        f.frameLength = 72000 * f.bitRate / f.sampleRate + f.padding;
    return f;
}

int Mp3VbrTagOffset(const Mp3FrameHeader& header)
{
    const bool mono = header.mode == 3;
    // Each offset is the 4 header bytes plus the Layer III side information: 17 or 32 bytes for
    // MPEG-1, 9 or 17 for the others, mono first.
    if (header.version == 3) return mono ? 21 : 36;
    return mono ? 13 : 21;
}

int Mp3SamplesPerFrame(const Mp3FrameHeader& header)
{
    if (header.layer == 3) return 384;
    return header.layer == 1 && header.version != 3 ? 576 : 1152;
}

int NearestMp3BitRate(const Mp3FrameHeader& header, double kbps)
{
    const int* table = header.version == 3 ? kMpeg1Rates : kMpeg2Rates;
    int best = table[1];
    // Indexes 0 and 15 are left out because their zeros are no rates; the strict comparison keeps
    // the lower of two equally near.
    for (int i = 2; i < 15; ++i)
        if (std::abs(table[i] - kbps) < std::abs(best - kbps)) best = table[i];
    return best;
}

int Mp3CopyBitRate(int sampleRate, double kbps, int leastKbps)
{
    const int version = VersionOfRate(sampleRate);
    if (version < 0) return 0;
    const int highest = HighestWritable(version);
    const auto nearest = [highest](double wanted) {
        int best = 0;
        for (const int rate : kWritable)
            if (rate <= highest && (best == 0 || std::abs(rate - wanted) < std::abs(best - wanted))) best = rate;
        return best;
    };
    // The floor is brought into the table before it is compared. At 22050 Hz, with `kbps` 100 and
    // `leastKbps` 192, the floor becomes 160, the highest there, and so does the result.
    return nearest(std::max<double>(kbps, nearest(leastKbps)));
}

int HighestMp3CopyBitRate(int sampleRate)
{
    const int version = VersionOfRate(sampleRate);
    // An unknown rate must be caught here, as HighestWritable would answer 64 for version -1.
    return version < 0 ? 0 : HighestWritable(version);
}

MpegAudioKind FindOtherMpegAudio(const std::uint8_t* data, std::size_t size)
{
    // All eleven sync bits: 0xFF 0xFF is MPEG-1 Layer I without CRC.
    const auto isSync = [](std::uint8_t b0, std::uint8_t b1) { return b0 == 0xFF && (b1 & 0xE0) == 0xE0; };
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        if (!isSync(data[i], data[i + 1])) continue;
        const std::uint8_t* h = data + i;
        if (const int length = LayerOneOrTwoLength(h); length > 0) {
            // Two more of the same version, layer and sample rate at the lengths of their own tables.
            std::size_t at = i;
            int run = 0;
            // The run starts at the candidate itself, which counts as the first of three. Only the
            // sample-rate bits of byte 2 are compared, so the bit rate may vary from frame to
            // frame.
            while (run < 3 && at + 4 <= size && isSync(data[at], data[at + 1]) && data[at + 1] == h[1] &&
                   ((data[at + 2] ^ h[2]) & 0x0C) == 0) {
                const int next = LayerOneOrTwoLength(data + at);
                if (next == 0) break;
                ++run;
                // This may land past the end of the data; the loop condition checks that before
                // anything is read.
                at += static_cast<std::size_t>(next);
            }
            if (run == 3) return MpegAudioKind::LayerOneOrTwo;
        } else if (IsFreeFormatLayer3(h)) {
            // The same header twice more, at spacings that differ by a padding byte at most.
            std::size_t previous = i;
            std::size_t spacing = 0;
            int run = 1;
            for (std::size_t j = i + 1; run < 3 && j + 4 <= size; ++j) {
                if (!IsMp3FrameSync(data[j], data[j + 1]) || !SameFreeFormat(h, data + j)) continue;
                const std::size_t gap = j - previous;
                // A match that is too near or off the spacing is skipped without moving
                // `previous`, so chance matches inside a frame do not break the run. After a first
                // gap of 417, gaps of 416 to 418 are taken.
                if (gap < 48 || (spacing != 0 && (gap + 1 < spacing || gap > spacing + 1))) continue;
                if (spacing == 0) spacing = gap;
                previous = j;
                ++run;
            }
            if (run == 3) return MpegAudioKind::FreeFormat;
        }
    }
    return MpegAudioKind::None;
}

Mp3StreamCounts ReadMp3VbrCounts(const std::uint8_t* frame, std::size_t size, const Mp3FrameHeader& header)
{
    Mp3StreamCounts counts;
    const std::size_t tagAt = static_cast<std::size_t>(Mp3VbrTagOffset(header));
    constexpr std::size_t kVbriAt = 36;  // behind the header and 32 bytes of side information
    if (size >= tagAt + 8 && IsMp3VbrTagText(frame + tagAt)) {
        // Flags, then the frame count (flag 1) and the byte count (flag 2) when present.
        const std::uint32_t flags = LoadBe32(frame + tagAt + 4);
        std::size_t at = tagAt + 8;
        // The byte count moves up when there is no frame count: with the tag at 36, flags 3 put
        // the counts at 44 and 48, while flag 2 alone puts the bytes at 44.
        if ((flags & 1) && size >= at + 4) {
            counts.frames = LoadBe32(frame + at);
            at += 4;
        }
        if ((flags & 2) && size >= at + 4) counts.bytes = LoadBe32(frame + at);
    } else if (size >= kVbriAt + 18 && std::memcmp(frame + kVbriAt, "VBRI", 4) == 0) {
        // Version, delay and quality, then the byte and the frame count.
        counts.bytes = LoadBe32(frame + kVbriAt + 10);
        // The last field ends at 36 + 18 = 54, the size asked for above.
        counts.frames = LoadBe32(frame + kVbriAt + 14);
    }
    return counts;
}

bool IsMp3VbrTagText(const std::uint8_t* t)
{
    return (t[0] == 'X' || t[0] == 'I') && (t[1] == 'i' || t[1] == 'n') && (t[2] == 'n' || t[2] == 'f') &&
           (t[3] == 'g' || t[3] == 'o');
}

bool ReadFirstMp3Frame(const std::uint8_t* frame, std::size_t size, Mp3FrameHeader& header, bool& vbrTag)
{
    if (size < 4 || !IsMp3FrameSync(frame[0], frame[1])) return false;
    // `header` is overwritten even when the next test fails; `vbrTag` is set only on success.
    header = ParseMp3FrameHeader(frame);
    if (header.sampleRate == 0 || header.bitRate == 0) return false;
    const std::size_t tagAt = static_cast<std::size_t>(Mp3VbrTagOffset(header));
    // A buffer too short to reach the tag gives `vbrTag` false, yet the frame is still accepted.
    vbrTag = size >= tagAt + 4 && IsMp3VbrTagText(frame + tagAt);
    return true;
}

}  // namespace plenk::codecs
