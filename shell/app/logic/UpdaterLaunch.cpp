/*
 * Finds the updater program and starts it detached, in one of two modes. StartUpdater looks beside
 * the running program first and then in the home folder, builds the arguments and environment for
 * the mode, and logs either kind of failure before returning a negative pid.
 */
#include "shell/app/logic/UpdaterLaunch.h"

#include "core/log/Log.h"
#include "platform/process/ProgramFolder.h"
#include "platform/process/Spawn.h"

#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

bool IsRunnableFile(const std::string& path)
{
    struct stat st {};
    // The regular-file test is needed because a folder can pass the execute check too.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindUpdaterProgram(const std::string& programFolder, const std::string& homeFolder)
{
    for (const std::string& folder : {programFolder, homeFolder}) {
        // An empty folder would turn the path into one directly under the root.
        if (folder.empty()) continue;
        const std::string program = folder + "/" + kUpdaterProgram;
        if (IsRunnableFile(program)) return program;
    }
    return {};
}

pid_t StartUpdater(const std::string& homeFolder, UpdaterMode mode, const std::string& agentToken)
{
    const std::string program = FindUpdaterProgram(platform::ProgramFolder(), homeFolder);
    if (program.empty()) {
        WriteLogError("PLENK Manager: Could not start the updater: no " + std::string(kUpdaterProgram) +
                          " beside the program or in " + homeFolder,
                      PLENK_LOCATION("UpdaterLaunch"));
        return -1;
    }
    std::vector<std::string> environment;
    std::vector<std::string> argv{program};
    if (mode == UpdaterMode::AutomaticUpdate) {
        argv.push_back("-ag");
        // The token travels in the environment because a process's arguments show up in ordinary
        // process listings.
        environment.push_back(std::string(kAgentTokenVariable) + "=" + agentToken);
    } else {
        argv.push_back("-mu");
    }
    const pid_t pid = platform::SpawnDetachedWithEnvironment(argv, environment);
    if (pid < 0) WriteLogError("PLENK Manager: Could not start the updater " + program, PLENK_LOCATION("UpdaterLaunch"));
    return pid;
}

}  // namespace plenk
