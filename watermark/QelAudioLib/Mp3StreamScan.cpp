/*
 * Measures an MP3 stream by stepping through its frames in a file window that ends at the audio's
 * end. FindMp3FirstFrame supplies the offset and header that ScanMp3Stream starts from, and the
 * totals of that scan let Mp3HeaderCountsAgree judge the counts a stream header claims.
 */
#include "watermark/QelAudioLib/Mp3StreamScan.h"

#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/Mp3FrameWalk.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qelaudio {

namespace {

using plenk::codecs::Mp3FrameHeader;

}  // namespace

bool ScanMp3Stream(std::FILE* file, std::int64_t firstFrame, std::int64_t audioEnd, const Mp3FrameHeader& first,
                   Mp3StreamScan& scan)
{
    using plenk::codecs::Mp3WalkStep;
    scan = {};
    plenk::codecs::Mp3FileWindow window(file, audioEnd);
    bool searching = false;
    for (std::int64_t at = firstFrame; !window.Failed();) {
        const Mp3WalkStep step = plenk::codecs::NextMp3Step(window, at, &first, searching);
        switch (step.kind) {
            case Mp3WalkStep::Frame:
                ++scan.frames;
                scan.bytes += static_cast<std::uint64_t>(step.length);
                scan.samples += static_cast<std::uint64_t>(plenk::codecs::Mp3SamplesPerFrame(step.header));
                break;
            // The totals cover only the frames before the change, so formatChanges must be looked
            // at before they are used.
            case Mp3WalkStep::FormatChange:
                scan.formatChanges = true;
                return true;
            case Mp3WalkStep::Tag:
            case Mp3WalkStep::Junk:
                break;
            case Mp3WalkStep::NeedMore:
            case Mp3WalkStep::End:
                // The window can also run out because a read failed, which must not pass for the
                // end of the audio.
                return !window.Failed();
        }
        at += step.length;
    }
    return false;
}

bool FindMp3FirstFrame(std::FILE* file, std::int64_t from, std::int64_t before, std::int64_t audioEnd, std::int64_t& at,
                       Mp3FrameHeader& header)
{
    plenk::codecs::Mp3FileWindow window(file, audioEnd);
    // Finding no frame is a successful search with -1 as the offset, so callers must check both
    // the result and the offset.
    if (!plenk::codecs::FindMp3StreamStart(window, from, before, at, header)) at = -1;
    return !window.Failed();
}

bool Mp3HeaderCountsAgree(const plenk::codecs::Mp3StreamCounts& counts, std::uint64_t audioBytes,
                          const Mp3StreamScan& scan)
{
    if (counts.frames == 0 || scan.frames == 0 || scan.bytes == 0) return false;
    // Without a byte count the audio size stands in, and the frame count alone decides.
    const std::uint64_t bytes = counts.bytes != 0 ? counts.bytes : audioBytes;
    // For 1,000,000 audio bytes, counts from 980,000 to 1,000,000 pass.
    if (bytes > audioBytes || bytes < audioBytes - audioBytes / 50) return false;
    const double expected = static_cast<double>(bytes) * static_cast<double>(scan.frames) / static_cast<double>(scan.bytes);
    // With 990,000 bytes and a scan of 100 frames in 40,000 bytes, 2,475 frames are expected and
    // 2,425 to 2,525 pass. The extra 1 leaves room for a frame of rounding in short files.
    return std::abs(static_cast<double>(counts.frames) - expected) <= expected / 50 + 1;
}

}  // namespace qelaudio
