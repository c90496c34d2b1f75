#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace plenk::platform {

struct CommandOutput {
    bool ran = false;  // started and ended by itself within the time-out
    int status = -1;
    std::string text;  // standard output
};

// Runs a program (looked up on PATH, never through a shell) and collects its
// standard output; a program still running after `timeout` is killed.
CommandOutput RunCommandOutput(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace plenk::platform
