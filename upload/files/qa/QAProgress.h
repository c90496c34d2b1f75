#pragma once
#include <atomic>

namespace plenk {

// The percent done of the running quality test: written by the tester's
// listener on the library's threads, read by the progress pop-up's timer.
extern std::atomic<int> QAProgressPercent;

}  // namespace plenk
