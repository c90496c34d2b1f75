#pragma once
#include <functional>

class QObject;

namespace plenk {

// Runs `work` on a worker thread and returns when it has ended. Meanwhile the
// calling (window) thread goes on handling paint and timer events, so the
// windows keep painting during network waits and process watches; user
// input waits. An exception that leaves `work` is logged and makes the job
// fail: false then, true when the work ended normally.
bool RunOnWorker(const std::function<void()>& work);

// Runs `work` on a thread of its own and returns at once; `done` runs
// afterwards on the thread of `context`, unless `context` is gone by then.
// Nothing waits for the worker, so `work` must own what it uses. An exception
// that leaves `work` is logged, and `done` still runs with what it left.
void RunInBackground(QObject& context, std::function<void()> work, std::function<void()> done);

}  // namespace plenk
