#pragma once
#include "core/util/UpdaterHandOver.h"

#include <string>
#include <sys/types.h>

namespace plenk {

enum class UpdaterMode {
    AutomaticUpdate,    // "-ag": update the files, then start PLENKAPP again
    InstallerDownload,  // "-mu": download and run the full installer
};

// The updater program: the one beside the running program, else the one in
// the home folder (which may lie apart from the program folder); empty when
// neither can be run.
std::string FindUpdaterProgram(const std::string& programFolder, const std::string& homeFolder);

// Starts the updater found so with the mode switch as its one argument (and,
// for an automatic update, the token in its environment). Returns the
// updater's pid, or -1 (with a log line saying why) when it could not be started.
pid_t StartUpdater(const std::string& homeFolder, UpdaterMode mode, const std::string& agentToken);

}  // namespace plenk
