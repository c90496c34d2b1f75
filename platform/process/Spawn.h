#pragma once
#include <optional>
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

// A program started held: it runs nothing of its own until released, and
// ends without running when this process ends before releasing it. Lets the
// caller note the process (id and start time) before the program runs.
struct HeldProcess {
    pid_t pid = -1;
    int releaseFd = -1;
};
// `argv[0]` must be a path. pid -1 when it could not be started.
HeldProcess SpawnHeld(const std::vector<std::string>& argv);
// Lets the program run. False when it has already ended.
bool ReleaseHeld(HeldProcess& process);

// The bytes of the file `name` of the process `pid` (/proc/<pid>/<name>);
// none when it has ended, also while it was read (the read of a process
// reaped after the open fails: ESRCH), or the file cannot be read.
std::optional<std::string> ProcessFile(pid_t pid, const std::string& name);
// The same from such a file already open.
std::optional<std::string> ReadProcessFile(int fd);
// The fields of /proc/<pid>/stat from the state (field 3) on, so that field
// n is at n - 3; none once the process has ended.
std::optional<std::vector<std::string>> ProcessStatFields(pid_t pid);
// The entries of a /proc folder named by a number (the processes in /proc,
// a process's threads in task/, its descriptors in fd/); empty when the
// folder cannot be read (its process has ended). Nothing throws.
std::vector<int> NumberedEntries(const std::string& folder);

// When the process `pid` started (clock ticks after boot, /proc/<pid>/stat),
// 0 when there is no such process or it has ended. With the id it tells a
// process apart from a later one that was given the same id.
unsigned long long ProcessStartTime(pid_t pid);

// Waits until the process `pid` started at `startTime` (any process, not
// only a child) has ended; at once when it is not running.
void WaitForProcessEnd(pid_t pid, unsigned long long startTime);

// The arguments the process `pid` runs with (/proc/<pid>/cmdline); none when
// it has ended or they cannot be read.
std::vector<std::string> ProcessArguments(pid_t pid);

// Whether the process `pid` runs this program's own file, as a child started
// held does until it runs its program.
bool RunsThisProgram(pid_t pid);

}  // namespace plenk::platform
