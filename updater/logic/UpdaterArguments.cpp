/*
 * Turns the command line and one environment variable into the updater's run mode and token.
 */
#include "updater/logic/UpdaterArguments.h"

#include "core/util/UpdaterHandOver.h"

#include <algorithm>
#include <cstdlib>

namespace plenk {

UpdaterArguments ParseUpdaterArguments(const std::vector<std::string>& arguments, const char* tokenVariable)
{
    UpdaterArguments parsed;
    auto has = [&](const char* flag) { return std::find(arguments.begin(), arguments.end(), flag) != arguments.end(); };
    // With both switches given, "-ag" wins. The token is kept only in this branch, so "-mu" leaves
    // agentToken empty.
    if (has("-ag")) {
        parsed.mode = UpdaterRunMode::Automatic;
        if (tokenVariable) parsed.agentToken = tokenVariable;
    } else if (has("-mu")) {
        parsed.mode = UpdaterRunMode::Installer;
    }
    return parsed;
}

UpdaterArguments TakeUpdaterArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    // The token is copied into a string before unsetenv, after which the pointer from getenv must
    // not be used.
    UpdaterArguments parsed = ParseUpdaterArguments(arguments, std::getenv(kAgentTokenVariable));
    unsetenv(kAgentTokenVariable);
    return parsed;
}

}  // namespace plenk
