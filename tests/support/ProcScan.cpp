#include "tests/support/ProcScan.h"

#include "platform/process/Spawn.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace plenk::test {
namespace {

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

Folder OpenFolder(const std::string& path) { return {opendir(path.c_str()), &closedir}; }

// The entries of `folder` named by a number; none when it is not open.
std::vector<int> NumberedEntries(DIR* folder)
{
    std::vector<int> numbers;
    while (const dirent* entry = folder ? readdir(folder) : nullptr) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0') numbers.push_back(static_cast<int>(number));
    }
    return numbers;
}

}  // namespace

std::optional<std::string> StatField(pid_t pid, int n)
{
    const std::optional<std::string> text = platform::ProcessFile(pid, "stat");
    // The command name in parentheses may hold anything: the fields follow its last ")".
    const auto close = text ? text->rfind(')') : std::string::npos;
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text->substr(close + 1));
    std::string field;
    for (int at = 3; at <= n; ++at) fields >> field;
    return fields ? std::optional<std::string>(field) : std::nullopt;
}

std::vector<pid_t> RunningProcesses()
{
    const Folder proc = OpenFolder("/proc");
    std::vector<pid_t> running;
    for (int pid : NumberedEntries(proc.get()))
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
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    const Folder folder = OpenFolder(path);
    std::map<int, std::string> held;
    for (int fd : NumberedEntries(folder.get())) {
        char target[4096];
        const ssize_t length = readlinkat(dirfd(folder.get()), std::to_string(fd).c_str(), target, sizeof target);
        if (length > 0) held[fd] = std::string(target, static_cast<std::size_t>(length));
    }
    return held;
}

}  // namespace plenk::test
