#pragma once
#include <functional>

namespace plenk {

// Runs `work` on a worker thread and returns when it has ended. Meanwhile the
// calling (window) thread goes on handling paint and timer events, so the
// windows keep painting during network waits and process watches; user
// input waits.
void RunOnWorker(const std::function<void()>& work);

}  // namespace plenk
