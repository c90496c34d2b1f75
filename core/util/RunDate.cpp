/*
 * Writes and reads a run date as local time; both functions use one field order, so ParseRunDate
 * takes back what FormatRunDate gives.
 */
#include "core/util/RunDate.h"

#include <cstdio>

namespace plenk {

std::string FormatRunDate(std::time_t when)
{
    std::tm t{};
    localtime_r(&when, &t);
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900: 2 and 124 are written as 3 and 2024.
    std::snprintf(text, sizeof(text), "%d/%d/%d %d:%d:%d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return text;
}

bool ParseRunDate(const std::string& text, std::time_t& when)
{
    std::tm t{};
    int month = 0, day = 0, year = 0;
    int hour = 0, minute = 0, second = 0;
    const int fields = std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &month, &day, &year, &hour, &minute, &second);
    // A date alone means midnight; four or five fields are a time broken off.
    if (fields != 3 && fields != 6) return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return false;
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    when = std::mktime(&t);
    return when != static_cast<std::time_t>(-1);
}

}  // namespace plenk
