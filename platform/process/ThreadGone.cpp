#include "platform/process/ThreadGone.h"

#include <string>
#include <sys/stat.h>
#include <thread>

namespace plenk::platform {

bool AwaitThreadGone(pid_t tid, std::chrono::milliseconds limit)
{
    // A thread's entry below /proc/self/task goes once the thread has left.
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    const auto end = std::chrono::steady_clock::now() + limit;
    struct stat there {};
    while (::stat(task.c_str(), &there) == 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace plenk::platform
