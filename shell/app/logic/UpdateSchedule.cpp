/*
 * Decides from calendar fields alone whether the optional update question is due, and writes dates
 * in the same month-day-year form that it reads back. The caller supplies today's date and does
 * the storing.
 */
#include "shell/app/logic/UpdateSchedule.h"

#include <cstdio>

namespace plenk {

std::string UpdateDateText(const std::tm& date)
{
    return std::to_string(date.tm_mon + 1) + "-" + std::to_string(date.tm_mday) + "-" +
           std::to_string(date.tm_year + 1900);
}

UpdatePrompt IsUpdatePromptDue(const std::string& lastUpdateDate, int updateFrequencyDays, const std::tm& today)
{
    UpdatePrompt prompt;
    const std::string todayText = UpdateDateText(today);
    if (lastUpdateDate.empty()) {
        prompt = {true, todayText, true};
        return prompt;
    }
    if (updateFrequencyDays <= 0) {
        prompt = {true, todayText, false};
        return prompt;
    }
    int month = 0, day = 0, year = 0;
    // Fields that cannot be read stay 0, so a text without a readable year counts as year 0 and
    // the question is due.
    std::sscanf(lastUpdateDate.c_str(), "%d-%d-%d", &month, &day, &year);
    const int nowYear = today.tm_year + 1900;
    const int nowMonth = today.tm_mon + 1;
    const int nowDay = today.tm_mday;
    bool due = nowYear > year;
    if (!due && nowYear == year) {
        // 1 is "1 Month" of the preferences: a later month only.
        due = nowMonth > month || (updateFrequencyDays > 1 && nowDay > day && nowDay - day >= updateFrequencyDays);
    }
    // For "3-7-2026" and a frequency of 7, March 13 is not due, March 14 is, and so is April 1.
    if (due) prompt = {true, todayText, false};
    return prompt;
}

}  // namespace plenk
