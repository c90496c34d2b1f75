#pragma once
#include <string>

namespace plenk {

// A time of day as "hours:minutes:seconds".
struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Part 0 is the number before the first ":", part 1 the number between the
// first and the last ":", part 2 the number after the last ":". A text
// without ":" is all seconds: parts 0 and 1 give 0, part 2 its number. A
// missing or empty piece, a piece not starting with a number, and any other
// part give 0.
int ParseTimeField(int part, const std::string& timeText);

// True when `now` lies from `start` to `end`, both included. A period whose
// end is before its start runs past midnight; equal ends mean the whole day.
bool IsWithinDownloadPeriod(const std::string& start, const std::string& end, const TimeOfDay& now);

// The same with the local time of day.
bool IsWithinDownloadPeriod(const std::string& start, const std::string& end);

}  // namespace plenk
