#pragma once
#include <functional>
#include <string>

namespace plenk {

// Runs `work` so that an exception leaving it never ends the program: it is
// logged at error level as the failure of `job` (at `location`) instead.
// True when the work ended normally. For the bodies of worker threads, where
// an escaped exception would otherwise terminate the process.
bool RunGuarded(const std::function<void()>& work, const std::string& job, const std::string& location);

}  // namespace plenk
