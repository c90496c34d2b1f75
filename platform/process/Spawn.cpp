#include "platform/process/Spawn.h"

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace plenk::platform {

namespace {

pid_t Spawn(const std::vector<std::string>& argv, char** environment)
{
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environment) != 0) return -1;
    return pid;
}

void ReapInBackground(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& argv) { return Spawn(argv, environ); }

bool SpawnDetached(const std::vector<std::string>& argv)
{
    pid_t pid = SpawnProcess(argv);
    if (pid < 0) return false;
    ReapInBackground(pid);
    return true;
}

pid_t SpawnDetachedWithEnvironment(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& extraEnvironment)
{
    // An added name replaces the inherited entry of the same name.
    std::vector<std::string> entries = extraEnvironment;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& extra : extraEnvironment)
            if (extra.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) entries.push_back(entry);
    }
    std::vector<char*> pointers;
    for (auto& entry : entries) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    pid_t pid = Spawn(argv, pointers.data());
    if (pid > 0) ReapInBackground(pid);
    return pid;
}

}  // namespace plenk::platform
