#include "platform/process/Spawn.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

HeldProcess SpawnHeld(const std::vector<std::string>& argv)
{
    HeldProcess held;
    if (argv.empty() || argv[0].empty()) return held;
    // Everything the child needs is made before the fork: after it, only calls safe there.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) return held;
    const pid_t pid = fork();
    if (pid == 0) {
        close(gate[1]);
        char go = 0;
        ssize_t got;
        while ((got = read(gate[0], &go, 1)) < 0 && errno == EINTR) {}
        // The end of the pipe without a byte: whoever started it is gone.
        if (got == 1) execve(args[0], args.data(), environ);
        _exit(127);
    }
    close(gate[0]);
    if (pid < 0) {
        close(gate[1]);
        return held;
    }
    held.pid = pid;
    held.releaseFd = gate[1];
    return held;
}

bool ReleaseHeld(HeldProcess& process)
{
    if (process.releaseFd < 0) return false;
    const char go = 1;
    ssize_t written;
    while ((written = write(process.releaseFd, &go, 1)) < 0 && errno == EINTR) {}
    close(process.releaseFd);
    process.releaseFd = -1;
    return written == 1;
}

unsigned long long ProcessStartTime(pid_t pid)
{
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold anything: the fields follow its last ")".
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string state, field;
    fields >> state;
    // A zombie has ended; only its parent has not looked yet.
    if (state.empty() || state == "Z" || state == "X" || state == "x") return 0;
    // Fields 4 to 21, then the start time (field 22).
    for (int n = 4; n <= 21; ++n) fields >> field;
    unsigned long long start = 0;
    fields >> start;
    return fields ? start : 0;
}

void WaitForProcessEnd(pid_t pid, unsigned long long startTime)
{
    if (startTime == 0 || ProcessStartTime(pid) != startTime) return;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // The id may have gone to another process between the look and the open.
    if (fd >= 0 && ProcessStartTime(pid) == startTime) {
        pollfd ended{fd, POLLIN, 0};
        while (poll(&ended, 1, -1) < 0 && errno == EINTR) {}
        close(fd);
        return;
    }
    if (fd >= 0) {
        close(fd);
        return;
    }
    // Without process descriptors: a look at the process now and then.
    while (ProcessStartTime(pid) == startTime) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::vector<std::string> ProcessArguments(pid_t pid)
{
    std::vector<std::string> arguments;
    if (pid <= 0) return arguments;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

bool RunsThisProgram(pid_t pid)
{
    struct stat self {};
    struct stat other {};
    return pid > 0 && stat("/proc/self/exe", &self) == 0 &&
           stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &other) == 0 && self.st_dev == other.st_dev &&
           self.st_ino == other.st_ino;
}

}  // namespace plenk::platform
