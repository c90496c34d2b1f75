#pragma once
#include "core/util/RunDate.h"

#include <ctime>
#include <string>

namespace plenk {

struct AgentSettings;

// Days between runs (and the minimum age of a deleted file) by
// `auto_delete_frequency`: 1 "1 Week" to 6 "1 Year"; 0 for any other code (never runs).
int AutoDeletePeriodDays(int frequencyCode);

// Whole days from `from` to `to`: the difference moved half a second away
// from zero, its fraction dropped. Negative when `from` lies in the future.
long WholeDaysBetween(std::time_t from, std::time_t to);

// Deletes the files (one level, not folders) of `folder` created at least
// `ageDays` whole days before `now`; failures are ignored.
void DeleteOldDownloads(const std::string& folder, std::time_t now, int ageDays);

// AutoDeleteThread's work: when the period has passed since
// `auto_delete_last_run_date`, cleans both download folders and writes the
// new run date into the settings file. True when it ran.
bool RunAutoDelete(const AgentSettings& settings, std::time_t now);

}  // namespace plenk
