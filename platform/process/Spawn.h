#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace plenk::platform {

// Starts a program with an argument vector, never through a shell: every
// element reaches the program as one argument, whatever characters it holds.
// `argv[0]` is looked up on PATH when it has no "/". Returns the child's pid,
// or -1 when it could not be started.
pid_t SpawnProcess(const std::vector<std::string>& argv);

// Starts a program and does not wait for it; the child is reaped in the
// background so that no zombie is left. True when it started.
bool SpawnDetached(const std::vector<std::string>& argv);

// The same with "NAME=value" entries added to the child's environment (a
// secret handed to a child goes there, never onto its command line, which
// every user can read). Returns the child's pid, or -1.
pid_t SpawnDetachedWithEnvironment(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& extraEnvironment);

}  // namespace plenk::platform
