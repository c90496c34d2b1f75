#include "shell/app/logic/UpdaterLaunch.h"

#include "core/log/Log.h"
#include "platform/process/Spawn.h"

namespace plenk {

pid_t StartUpdater(const std::string& homeFolder, UpdaterMode mode, const std::string& agentToken)
{
    const std::string program = homeFolder + "/" + kUpdaterProgram;
    std::vector<std::string> environment;
    std::vector<std::string> argv{program};
    if (mode == UpdaterMode::AutomaticUpdate) {
        argv.push_back("-ag");
        environment.push_back(std::string(kAgentTokenVariable) + "=" + agentToken);
    } else {
        argv.push_back("-mu");
    }
    const pid_t pid = platform::SpawnDetachedWithEnvironment(argv, environment);
    if (pid < 0) WriteLogError("PLENK Manager: Could not start " + program, PLENK_LOCATION("UpdaterLaunch"));
    return pid;
}

}  // namespace plenk
