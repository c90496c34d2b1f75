#pragma once
#include <chrono>
#include <sys/types.h>

namespace plenk::platform {

// Waits until the thread `tid` of this process is gone (it has left, its
// thread-local data freed), for at most `limit`. For a process's end, whose
// last steps (a sanitizer's leak check among them) must not race a thread
// that is still freeing what it made. True once it is gone.
bool AwaitThreadGone(pid_t tid, std::chrono::milliseconds limit);

}  // namespace plenk::platform
