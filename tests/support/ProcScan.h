#pragma once
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What a test reads of other processes in /proc. Any of them may end during
// the scan, even during a read of one of its files: whatever cannot be read
// is taken as ended, nothing throws, and every folder opened is closed. The
// files themselves: platform::ProcessFile (platform/process/Spawn.h).
namespace plenk::test {

// Field `n` of /proc/<pid>/stat (3: the state, 4: the parent); none once the
// process has ended.
std::optional<std::string> StatField(pid_t pid, int n);

// The processes running now.
std::vector<pid_t> RunningProcesses();

// The processes running now whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent);

// The descriptors `pid` holds and what each names; empty once it has ended.
std::map<int, std::string> DescriptorsOf(pid_t pid);

}  // namespace plenk::test
