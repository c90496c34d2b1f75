/*
 * Decides whether a time of day falls within a period given as two texts. Each end is split into
 * three numbers and compared as a tuple; the overload without a time reads the local clock and
 * passes it to the other one.
 */
#include "core/util/DownloadPeriod.h"

#include <cstdlib>
#include <ctime>
#include <tuple>

namespace plenk {
namespace {

// Compared by hours, then minutes, then seconds.
auto Key(const TimeOfDay& t) { return std::make_tuple(t.hour, t.minute, t.second); }

TimeOfDay Parse(const std::string& text)
{
    return {ParseTimeField(0, text), ParseTimeField(1, text), ParseTimeField(2, text)};
}

}  // namespace

int ParseTimeField(int part, const std::string& timeText)
{
    // In "08:30:15" the colons are at 2 and 5, giving 8, 30 and 15. With a single colon both
    // searches meet, so "8:30" means 8 hours, 0 minutes and 30 seconds.
    auto first = timeText.find(':');
    auto last = timeText.rfind(':');
    std::string piece;
    if (part == 0)
        piece = first == std::string::npos ? "" : timeText.substr(0, first);
    else if (part == 1)
        piece = first == std::string::npos || last <= first ? "" : timeText.substr(first + 1, last - first - 1);
    else if (part == 2)
        piece = last == std::string::npos ? timeText : timeText.substr(last + 1);
    else
        return 0;
    // The fixed base 10 keeps "08" from being read as octal.
    return static_cast<int>(std::strtol(piece.c_str(), nullptr, 10));
}

bool IsWithinDownloadPeriod(const std::string& start, const std::string& end, const TimeOfDay& now)
{
    auto from = Key(Parse(start));
    auto to = Key(Parse(end));
    auto at = Key(now);
    if (from == to) return true;
    if (from < to) return from <= at && at <= to;
    // For 22:00:00 to 06:00:00, 23:15:00 passes the first test and 05:00:00 the second, while
    // 12:00:00 passes neither.
    return at >= from || at <= to;  // past midnight
}

bool IsWithinDownloadPeriod(const std::string& start, const std::string& end)
{
    std::time_t clock = std::time(nullptr);
    std::tm local{};
    // Minus one sorts before every ordinary time: a same-day period then reads as outside, a
    // whole-day one or one past midnight as inside.
    if (!localtime_r(&clock, &local)) return IsWithinDownloadPeriod(start, end, TimeOfDay{-1, -1, -1});
    return IsWithinDownloadPeriod(start, end, TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec});
}

}  // namespace plenk
