#include "shell/app/logic/UpdaterWatch.h"

#include "core/log/Log.h"
#include "core/util/Utility.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace plenk {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The names a process goes by: its short name from "stat" (a script's own
// file name) and its executable's file name (when the link can be read).
struct ProcessNames {
    std::string shortName;
    std::string executable;
    char state = '?';
};

ProcessNames ReadProcessNames(const std::string& procEntry)
{
    ProcessNames names;
    char& state = names.state;
    std::ifstream stat(procEntry + "/stat");
    std::string line;
    std::getline(stat, line);
    auto open = line.find('(');
    auto close = line.rfind(')');
    std::string& shortName = names.shortName;
    if (open != std::string::npos && close != std::string::npos && close > open) {
        shortName = line.substr(open + 1, close - open - 1);
        if (close + 2 < line.size()) state = line[close + 2];
    }
    char target[4096];
    ssize_t n = readlink((procEntry + "/exe").c_str(), target, sizeof(target) - 1);
    if (n <= 0) return names;
    std::string path(target, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    names.executable = path.substr(path.rfind('/') + 1);
    return names;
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
        const std::string path = "/proc/" + pidText;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
        const ProcessNames names = ReadProcessNames(path);
        const bool named = Lower(names.shortName) == wanted || Lower(names.executable) == wanted;
        if (named && names.state != 'Z' && names.state != 'X') found.push_back(static_cast<pid_t>(std::stol(pidText)));
    }
    closedir(proc);
    return found;
}

void WaitForUpdaterExit(int pauseMs)
{
    while (!FindOwnProcesses(kUpdaterProgram).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
}

bool CleanUpHomeTempFolders(const std::string& homeFolder, int pauseMs)
{
    // The scan runs on its own thread; this thread waits for it.
    std::thread watcher([pauseMs] { WaitForUpdaterExit(pauseMs); });
    watcher.join();

    const std::string delivered = homeFolder + "/data/tmp/" + kUpdaterProgram;
    const std::string target = homeFolder + "/" + kUpdaterProgram;
    bool moved = false;
    if (access(delivered.c_str(), F_OK) == 0) {
        moved = MoveFileWithPathLimit(delivered, target);
        // The delivered file must stay runnable wherever it came from.
        if (moved)
            chmod(target.c_str(), 0755);
        else
            WriteLogError("PLENK Manager: DLGAgent: Could not move the new updater into place",
                          PLENK_LOCATION("UpdaterWatch"));
    }
    for (const char* folder : {"/data/tmp/", "/data/tmp/copy/", "/data/tmp/upload/", "/data/tmp/upload/chunk/"})
        DeleteFolderFiles(homeFolder + folder);
    WriteLogInfo("PLENK Manager: DLGAgent: Cleaned Up Tmp Directories", PLENK_LOCATION("UpdaterWatch"));
    return moved;
}

}  // namespace plenk
