#pragma once
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plenk::platform {

// Live processes of this user whose program name is `name` (case ignored),
// from /proc: the short name (a script's own file name) or the executable's
// file name. Zombies and other users' processes are left out.
std::vector<pid_t> FindOwnProcesses(const std::string& name);

// True while `pid` is a live process of this user named `name`.
bool IsOwnProcessNamed(pid_t pid, const std::string& name);

// Returns once no process of this user named `name` runs, looking again
// every `pause`: true then, false when `limit` passed first. While one
// known process lives, each look checks that process alone, so a long wait
// costs next to nothing.
bool WaitForOwnProcessesToEnd(const std::string& name, std::chrono::milliseconds pause,
                              std::chrono::milliseconds limit = std::chrono::milliseconds::max());

}  // namespace plenk::platform
