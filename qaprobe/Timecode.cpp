/*
 * Turns a picture's position into timecode text; for drop-frame, the position is first renumbered
 * by DropFrameNumber and then split like a plain count.
 */
#include "qaprobe/Timecode.h"

#include <cstdio>

namespace qaprobe {

long long DropFrameNumber(long long frame)
{
    const long long tenMinutes = frame / 17982;
    const long long rest = frame % 17982;
    // Division truncates towards zero, so a rest of 0 or 1 adds nothing. Frame 1799 stays 1799,
    // while 1800 becomes 1802, shown at rate 30 as 00:01:00;02.
    return frame + 18 * tenMinutes + 2 * ((rest - 2) / 1798);
}

std::string TimecodeText(long long frame, bool drop, int rate)
{
    if (rate < 1) rate = 1;
    if (drop) frame = DropFrameNumber(frame);
    const float x = static_cast<float>(frame);
    const int hours = static_cast<int>(x / (rate * 3600.0f)) % 24;
    const int minutes = static_cast<int>(x / (rate * 60.0f)) % 60;
    const int seconds = static_cast<int>(x / rate) % 60;
    const int frames = static_cast<int>(frame % rate);
    char text[32];  // 11 characters for any frame number
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", hours, minutes, seconds, drop ? ';' : ':', frames);
    return text;
}

}  // namespace qaprobe
