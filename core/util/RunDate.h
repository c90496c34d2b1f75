#pragma once
#include <ctime>
#include <string>

namespace plenk {

// The automatic deletion's run date, "%d/%d/%d %d:%d:%d": month, day, year,
// hour, minute, second, local time, no leading zeros.
std::string FormatRunDate(std::time_t when);
// Reads that form back; false when the text is not a date.
bool ParseRunDate(const std::string& text, std::time_t& when);

}  // namespace plenk
