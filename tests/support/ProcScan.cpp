/*
 * Reads /proc by the numbered entries of its folders and leaves out what has gone by the time it
 * is read. ChildrenOf joins RunningProcesses and StatField, so its answer comes from separate
 * reads, not from one snapshot.
 */
#include "tests/support/ProcScan.h"

#include "platform/process/Spawn.h"

#include <unistd.h>

namespace plenk::test {

std::optional<std::string> StatField(pid_t pid, int n)
{
    const std::optional<std::vector<std::string>> fields = platform::ProcessStatFields(pid);
    // The list starts at field 3, so field 4 is at index 1; an n below 3 wraps to a huge index,
    // which the next line turns down.
    const std::size_t at = static_cast<std::size_t>(n - 3);
    if (!fields || n < 3 || at >= fields->size()) return std::nullopt;
    return (*fields)[at];
}

std::vector<pid_t> RunningProcesses()
{
    std::vector<pid_t> running;
    for (int pid : platform::NumberedEntries("/proc"))
        if (pid > 0) running.push_back(pid);
    return running;
}

std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (pid_t pid : RunningProcesses())
        if (StatField(pid, 4) == std::to_string(parent)) children.push_back(pid);
    return children;
}

std::map<int, std::string> DescriptorsOf(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
    std::map<int, std::string> held;
    for (int fd : platform::NumberedEntries(folder)) {
        char target[4096];
        const ssize_t length = readlink((folder + std::to_string(fd)).c_str(), target, sizeof target);
        // readlink adds no ending nul, so its return value bounds the text.
        if (length > 0) held[fd] = std::string(target, static_cast<std::size_t>(length));
    }
    return held;
}

}  // namespace plenk::test
