/*
 * Works out how long an MP3 or WAV plays by measuring its audio. For an MP3 it walks the frames
 * between a leading ID3v2 tag and a closing ID3v1 tag and adds up their times; for a WAV it goes
 * through the chunks for format and data, then divides bytes by bytes per second. Both keep the
 * open file in `File`, which closes it on every return, and give -1 where no length can be told.
 */
#include "platform/codecs/AudioLength.h"

#include "platform/codecs/Id3v2Tag.h"
#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/Mp3FrameWalk.h"
#include "platform/codecs/RiffChunks.h"
#include "platform/fs/FileIo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace plenk::codecs {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A first frame that carries a Xing/Info or VBRI header instead of audio.
bool IsVbrHeaderFrame(Mp3FileWindow& bytes, std::int64_t at, const Mp3WalkStep& step)
{
    const auto size = static_cast<std::size_t>(step.length);
    const std::uint8_t* frame = bytes.At(at, size);
    if (!frame) return false;
    const auto tagAt = static_cast<std::size_t>(Mp3VbrTagOffset(step.header));
    const Mp3StreamCounts counts = ReadMp3VbrCounts(frame, size, step.header);
    // An Info tag whose flags are 0 yields no counts, so its text is looked for as well; otherwise
    // the frame would be timed as audio.
    return counts.frames != 0 || counts.bytes != 0 || (tagAt + 4 <= size && IsMp3VbrTagText(frame + tagAt));
}

}  // namespace

std::int64_t Mp3MillisecondsByFrames(const std::string& path)
{
    const File file(platform::OpenFileStream(path, "rb"));
    if (!file) return -1;
    const auto size = static_cast<std::int64_t>(FileSizeOf(file.get()));
    std::uint8_t edge[128];
    std::size_t got = 0;
    if (!ReadFileAt(file.get(), 0, edge, kId3v2HeaderBytes, got)) return -1;
    // A tag that claims more than the file holds puts `start` past `end`: the walk never runs and
    // the answer is -1.
    const std::int64_t start = Id3v2TagSize(edge, got);
    // An ID3v1 tag closes the file: no frame is looked for in it.
    std::int64_t end = size;
    if (size - start >= 128 && ReadFileAt(file.get(), size - 128, edge, sizeof edge, got) && got == sizeof edge &&
        std::memcmp(edge, "TAG", 3) == 0)
        end = size - 128;

    Mp3FileWindow bytes(file.get(), end);
    Mp3FrameHeader first;
    bool haveFirst = false, searching = false;
    std::uint64_t frames = 0;
    double seconds = 0;
    // The loop head takes no step, because a format change must look at the same offset again, now
    // against the new header.
    for (std::int64_t at = start; at < end && !bytes.Failed();) {
        const Mp3WalkStep step = NextMp3Step(bytes, at, haveFirst ? &first : nullptr, searching);
        if (step.kind == Mp3WalkStep::End || step.kind == Mp3WalkStep::NeedMore) break;
        if (step.kind == Mp3WalkStep::FormatChange) {
            first = step.header;  // the stream goes on in the new format, and is counted on
            continue;
        }
        if (step.kind == Mp3WalkStep::Frame) {
            const bool vbrHeader = !haveFirst && IsVbrHeaderFrame(bytes, at, step);
            if (!haveFirst) first = step.header;
            haveFirst = true;
            // A header frame counts here too, so a file holding nothing else gives 0, not -1.
            ++frames;
            // 1152 samples at 44100 Hz add 26.12 ms; 100 such frames give 2612, the fraction being
            // dropped only once, at the end.
            if (!vbrHeader && step.header.sampleRate > 0)
                seconds += static_cast<double>(Mp3SamplesPerFrame(step.header)) / step.header.sampleRate;
        }
        at += std::max<std::int64_t>(step.length, 1);
    }
    if (bytes.Failed() || frames == 0) return -1;
    return static_cast<std::int64_t>(seconds * 1000);
}

std::int64_t WavMillisecondsByData(const std::string& path)
{
    const File file(platform::OpenFileStream(path, "rb"));
    if (!file) return -1;
    const std::uint64_t size = FileSizeOf(file.get());
    RiffChunk riff;
    if (ReadRiffWaveHead(file.get(), size, riff) != RiffHead::Ok) return -1;
    RiffChunkWalker chunks(file.get(), riff, size);
    std::uint64_t perSecond = 0;
    WaveFrameLayout layout;
    bool haveFormat = false, haveData = false;
    RiffChunk chunk, data;
    std::size_t got = 0;
    while ((!haveFormat || !haveData) && chunks.Next(chunk)) {
        if (chunk.Is("fmt ")) {
            std::uint8_t fmt[16];
            if (chunk.size < sizeof fmt ||
                !ReadFileAt(file.get(), static_cast<std::int64_t>(chunk.dataOffset), fmt, sizeof fmt, got) ||
                got != sizeof fmt)
                return -1;
            // Bits are cut to whole bytes first: 16 bits, 2 channels and 44100 Hz give 2 * 2 *
            // 44100 = 176400. The 64-bit first factor keeps the product from overflowing.
            perSecond = std::uint64_t{LoadLe16(fmt + 14)} / 8 * LoadLe16(fmt + 2) * LoadLe32(fmt + 4);
            layout = WaveFrameLayout::FromFormatChunk(fmt);
            haveFormat = true;
        } else if (chunk.Is("data")) {
            data = chunk;
            haveData = true;
        }
    }
    if (!haveFormat || !haveData || perSecond == 0) return -1;
    // Multiplied before dividing, or part seconds would be lost: 88200 bytes at 176400 a second
    // give 500.
    return static_cast<std::int64_t>(data.WholeFrameBytes(layout) * 1000 / perSecond);
}

}  // namespace plenk::codecs
