/*
 * Finds this user's live processes by walking the numbered folders of /proc and putting each
 * through one test of owner, state and name. The check of a single pid uses the same test, so both
 * agree on what matches. The wait follows one match at a time with that cheap check and walks
 * /proc again only once it is gone.
 */
#include "platform/process/OwnProcesses.h"

#include "platform/fs/PathNames.h"
#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace plenk::platform {
namespace {

std::string ReadSmallFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Whether the /proc entry is a live process of this user going by `wanted`
// (lower case): its short name from "stat" or its executable's file name.
bool IsLiveOwnNamed(const std::string& procEntry, const std::string& wanted)
{
    struct stat st {};
    if (stat(procEntry.c_str(), &st) != 0 || st.st_uid != getuid()) return false;
    const std::string line = ReadSmallFile(procEntry + "/stat");
    // The name may itself hold parentheses, so it runs from the first "(" to the last ")": "42 (my
    // (x)) S" gives "my (x)", with the state two characters past that last ")".
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    const char state = close + 2 < line.size() ? line[close + 2] : '?';
    if (state == 'Z' || state == 'X') return false;
    if (Lower(line.substr(open + 1, close - open - 1)) == wanted) return true;

    // The kernel cuts a program's short name to 15 characters, so a longer name can match only by
    // the executable's file.
    char target[4096];
    const ssize_t n = readlink((procEntry + "/exe").c_str(), target, sizeof(target) - 1);
    if (n <= 0) return false;
    std::string path(target, static_cast<std::size_t>(n));
    // The link ends this way once the running file was removed or replaced on disk.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return Lower(NameAfterLastSlash(path)) == wanted;
}

}  // namespace

std::vector<pid_t> FindOwnProcesses(const std::string& name)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    const std::string wanted = Lower(name);
    while (dirent* entry = readdir(proc)) {
        const std::string pidText = entry->d_name;
        if (pidText.empty() || !std::all_of(pidText.begin(), pidText.end(), ::isdigit)) continue;
        if (IsLiveOwnNamed("/proc/" + pidText, wanted)) found.push_back(static_cast<pid_t>(std::stol(pidText)));
    }
    closedir(proc);
    return found;
}

bool IsOwnProcessNamed(pid_t pid, const std::string& name)
{
    return pid > 0 && IsLiveOwnNamed("/proc/" + std::to_string(pid), Lower(name));
}

bool WaitForOwnProcessesToEnd(const std::string& name, std::chrono::milliseconds pause, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    pid_t known = -1;
    for (;;) {
        if (!IsOwnProcessNamed(known, name)) {
            const std::vector<pid_t> running = FindOwnProcesses(name);
            if (running.empty()) return true;
            known = running.front();
        }
        // Elapsed time is compared instead of an end time: start plus the default limit, the
        // largest millisecond count, would overflow.
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Tested between the look and the pause: with a pause of 200 ms and a limit of 500 ms,
        // looks come at about 0, 200, 400 and 600 ms before false.
        if (waited >= limit) return false;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace plenk::platform
