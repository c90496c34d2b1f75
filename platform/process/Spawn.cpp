/*
 * Starts child programs through StartChild and reads facts about processes back from /proc. The
 * reading goes in layers: a raw file, the fields of its stat line, then the start time, so a
 * failure in a lower layer ends as a start time of 0. WaitForProcessEnd relies on that time beside
 * the pid, since ids are reused. A held start takes two calls, SpawnHeld and then ReleaseHeld,
 * which uses up the descriptor.
 */
#include "platform/process/Spawn.h"

#include "platform/fs/FileIo.h"
#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plenk::platform {

pid_t SpawnProcess(const std::vector<std::string>& argv) { return StartChild({argv}).pid; }

bool SpawnDetached(const std::vector<std::string>& argv)
{
    const pid_t pid = SpawnProcess(argv);
    ReapedChild reaped(pid);
    return pid > 0;
}

pid_t SpawnDetachedWithEnvironment(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& extraEnvironment)
{
    ChildStart start{argv};
    start.addedEnvironment = extraEnvironment;
    const pid_t pid = StartChild(start).pid;
    ReapedChild reaped(pid);
    return pid;
}

HeldProcess SpawnHeld(const std::vector<std::string>& argv)
{
    ChildStart start{argv};
    start.held = true;
    const StartedChild started = StartChild(start);
    return {started.pid, started.releaseFd};
}

bool ReleaseHeld(HeldProcess& process)
{
    if (process.releaseFd < 0) return false;
    const char go = 1;
    ssize_t written;
    while ((written = write(process.releaseFd, &go, 1)) < 0 && errno == EINTR) {}
    // The descriptor is closed and set to -1 whether or not the byte went out, so a second call
    // returns false and closes nothing twice.
    close(process.releaseFd);
    process.releaseFd = -1;
    return written == 1;
}

// Plain reads: the standard library's file buffer throws when one fails.
std::optional<std::string> ReadProcessFile(int fd)
{
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ReadSome(fd, chunk, sizeof chunk)) != 0;) {
        // A failure part way drops the text already read, so the caller gets the whole file or
        // none.
        if (got < 0) return std::nullopt;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

std::optional<std::string> ProcessFile(pid_t pid, const std::string& name)
{
    if (pid <= 0) return std::nullopt;
    const int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text = ReadProcessFile(fd);
    close(fd);
    return text;
}

std::optional<std::vector<std::string>> ProcessStatFields(pid_t pid)
{
    const std::optional<std::string> text = ProcessFile(pid, "stat");
    // The command name in parentheses may hold anything: the fields follow its last ")".
    const auto close = text ? text->rfind(')') : std::string::npos;
    if (close == std::string::npos) return std::nullopt;
    // The pid and name are cut off, so the state comes first: "7 (a) b) S 1" leaves "S" and "1".
    std::istringstream in(text->substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    if (fields.empty()) return std::nullopt;
    return fields;
}

std::vector<int> NumberedEntries(const std::string& folder)
{
    std::vector<int> numbers;
    const std::unique_ptr<DIR, int (*)(DIR*)> open(opendir(folder.c_str()), &closedir);
    while (const dirent* entry = open ? readdir(open.get()) : nullptr) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Takes only names that are a number to the end: "12" counts, "." and "12a" do not.
        if (end != entry->d_name && *end == '\0') numbers.push_back(static_cast<int>(number));
    }
    return numbers;
}

unsigned long long ProcessStartTime(pid_t pid)
{
    const std::optional<std::vector<std::string>> fields = ProcessStatFields(pid);
    if (!fields) return 0;
    // A zombie has ended; only its parent has not looked yet.
    const std::string& state = fields->front();
    if (state == "Z" || state == "X" || state == "x") return 0;
    // The start time is field 22.
    constexpr std::size_t kStartTime = 22 - 3;
    if (fields->size() <= kStartTime) return 0;
    char* end = nullptr;
    const unsigned long long start = std::strtoull((*fields)[kStartTime].c_str(), &end, 10);
    return *end == '\0' ? start : 0;
}

void WaitForProcessEnd(pid_t pid, unsigned long long startTime)
{
    // A start time of 0 must return here: an ended process also reads as 0, so the polling loop
    // below would compare 0 with 0 and never end.
    if (startTime == 0 || ProcessStartTime(pid) != startTime) return;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // The id may have gone to another process between the look and the open.
    if (fd >= 0 && ProcessStartTime(pid) == startTime) {
        // A process descriptor turns readable when its process ends, child or not; a signal only
        // restarts the wait.
        pollfd ended{fd, POLLIN, 0};
        while (poll(&ended, 1, -1) < 0 && errno == EINTR) {}
        close(fd);
        return;
    }
    // Opened, but the start time no longer matches: the awaited process has ended, and this
    // descriptor may name another.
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
    std::istringstream in(ProcessFile(pid, "cmdline").value_or(""));
    // Each argument ends in a zero byte, so an empty one is kept and the last terminator adds
    // none: "a\0\0b\0" gives "a", "" and "b".
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

bool RunsThisProgram(pid_t pid)
{
    struct stat self {};
    struct stat other {};
    // Device and inode identify the file, so a hard link under another name matches, while a newer
    // file renamed over it does not.
    return pid > 0 && stat("/proc/self/exe", &self) == 0 &&
           stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &other) == 0 && self.st_dev == other.st_dev &&
           self.st_ino == other.st_ino;
}

}  // namespace plenk::platform
