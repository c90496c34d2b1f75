#pragma once
// One pass over the frames of an MP3 file: how many there are, how long they
// play, and whether the stream's sample rate or channel count changes on the
// way (two files joined end to end), which no single PCM format can carry.
#include "platform/codecs/Mp3FrameHeader.h"

#include <cstdint>
#include <cstdio>

namespace qelaudio {

struct Mp3StreamScan {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;    // of the frames counted
    std::uint64_t samples = 0;  // per channel
    bool formatChanges = false;
};

// Walks the frames from `firstFrame` (whose header is `first`) up to
// `audioEnd`. ID3v2 tags between frames are stepped over; other bytes that
// are no frame are skipped up to the next frame of the stream. A frame of
// another sample rate or channel count counts as a change only when two more
// of its kind follow it. False on a read error.
bool ScanMp3Stream(std::FILE* file, std::int64_t firstFrame, std::int64_t audioEnd,
                   const plenk::codecs::Mp3FrameHeader& first, Mp3StreamScan& scan);

// The stream's first frame (the walk's rule: the first frame that two more of
// its kind follow), when it starts from `from` on and before `before`, in the
// bytes up to `audioEnd`: its offset in `at` (-1 when none) and its header.
// False on a read error.
bool FindMp3FirstFrame(std::FILE* file, std::int64_t from, std::int64_t before, std::int64_t audioEnd, std::int64_t& at,
                       plenk::codecs::Mp3FrameHeader& header);

// True when counts from a Xing/Info or VBRI header (either 0 when absent) fit
// the file: the byte count lies within the audio bytes behind the first frame
// (at most 2 % short of them, never above) and the frame count is what those
// bytes make at the mean frame size of the scanned frames (within 2 %).
bool Mp3HeaderCountsAgree(const plenk::codecs::Mp3StreamCounts& counts, std::uint64_t audioBytes,
                          const Mp3StreamScan& scan);

}  // namespace qelaudio
