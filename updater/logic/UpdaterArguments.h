#pragma once
#include <string>
#include <vector>

namespace plenk {

enum class UpdaterRunMode {
    None,       // no switch: show the status a moment and end
    Automatic,  // "-ag": wait for PLENKAPP, update the files, start it again
    Installer,  // "-mu": wait for PLENKAPP, fetch and run the full installer
};

struct UpdaterArguments {
    UpdaterRunMode mode = UpdaterRunMode::None;
    std::string agentToken;
};

// The mode comes from the arguments behind the program's path only ("-ag"
// tested first); the token of the automatic mode from the environment
// variable PLENK_AGENT_TOKEN, never from the command line.
UpdaterArguments ParseUpdaterArguments(const std::vector<std::string>& arguments, const char* tokenVariable);

// The same for the running program: reads the token and takes it out of the
// environment, so that nothing the updater starts inherits it.
UpdaterArguments TakeUpdaterArguments(int argc, char** argv);

}  // namespace plenk
