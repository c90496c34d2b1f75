#pragma once
#include "core/util/UpdaterHandOver.h"

#include <string>
#include <sys/types.h>

namespace plenk {

enum class UpdaterMode {
    AutomaticUpdate,    // "-ag": update the files, then start PLENKAPP again
    InstallerDownload,  // "-mu": download and run the full installer
};

// Starts "<home>/PLENKAPPUpdate" with the mode switch as its one argument
// (and, for an automatic update, the token in its environment). Returns the
// updater's pid, or -1 when it could not be started.
pid_t StartUpdater(const std::string& homeFolder, UpdaterMode mode, const std::string& agentToken);

}  // namespace plenk
