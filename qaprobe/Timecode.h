#pragma once
// Drop-frame and non-drop-frame timecode of a picture's position.
#include "qaprobe/Export.h"

#include <string>

namespace qaprobe {

// The SMPTE drop-frame count at 29.97 frames per second: two frame numbers
// skipped every minute except each tenth.
QAPROBE_API long long DropFrameNumber(long long frame);

// "hh:mm:ss;ff" (drop) or "hh:mm:ss:ff" at `rate` whole frames per second;
// a rate below 1 counts as 1.
QAPROBE_API std::string TimecodeText(long long frame, bool drop, int rate);

}  // namespace qaprobe
