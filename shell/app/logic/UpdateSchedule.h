#pragma once
#include <ctime>
#include <string>

namespace plenk {

// "month-day-year" without leading zeros, e.g. "3-7-2026".
std::string UpdateDateText(const std::tm& date);

// Whether the optional update question is due today.
struct UpdatePrompt {
    bool due = false;
    std::string dateText;     // today's date when due, else empty
    bool storeToday = false;  // no date was stored yet: write today's now
};

// The day difference is taken within the month only: a later month or year
// always makes the question due. A frequency of 1 is "1 Month": due once the
// month or year is later; 0 or less asks every time.
UpdatePrompt IsUpdatePromptDue(const std::string& lastUpdateDate, int updateFrequencyDays, const std::tm& today);

}  // namespace plenk
