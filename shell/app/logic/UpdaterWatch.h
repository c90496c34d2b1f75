#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace plenk {

// The updater program in the home folder, and the file a finished update
// leaves for the next start to move into place.
constexpr char kUpdaterProgram[] = "PLENKAPPUpdate";

// Live processes of this user whose program name is `name` (case ignored),
// from /proc. Zombies and other users' processes are left out.
std::vector<pid_t> FindOwnProcesses(const std::string& name);

// WaitForUpdaterExitThread's scan: returns once no updater of this user runs,
// looking again every `pauseMs`.
void WaitForUpdaterExit(int pauseMs = 250);

// The start-up and log-off clean-up: waits for a running updater, moves a
// delivered "data/tmp/PLENKAPPUpdate" onto "<home>/PLENKAPPUpdate" and
// empties data/tmp, data/tmp/copy, data/tmp/upload and data/tmp/upload/chunk
// (files only). True when an updater was moved into place.
bool CleanUpHomeTempFolders(const std::string& homeFolder, int pauseMs = 250);

}  // namespace plenk
