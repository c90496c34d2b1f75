// CPU time of PLENKAPPUpdate while it waits for PLENKAPP: a stand-in
// PLENKAPP (sleep, holding the home folder's in-use lock) runs, the real updater in
// installer mode waits for it offscreen, and after the wall time the
// updater's user + system time is read from /proc. Prints the ratio of CPU
// time to wall time (target: under 0.01) and the number of processes on the
// machine.
//
//   build/bin/updater_wait_bench [seconds, default 60]
#include "core/util/UpdaterHandOver.h"
#include "platform/process/ProgramFolder.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int ProcessCount()
{
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr)
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ++count;
    if (proc) closedir(proc);
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    TempDir home;
    RunCommand("mkdir -p '" + home.path() + "/data/config'");
    const pid_t agent = SpawnHoldingLock(HomeInUseLockPath(home.path()), {"sleep", std::to_string(seconds + 30)});
    setenv("PLENK_HOME", home.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const pid_t updater = SpawnTiedToTest({platform::ProgramFolder() + "/PLENKAPPUpdate", "-mu"});
    if (agent <= 0 || updater <= 0) {
        std::fprintf(stderr, "could not start the stand-in or the updater\n");
        return 1;
    }
    // The first seconds (start-up, the 1.5 s status pause) are not the wait.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double before = CpuSeconds(updater);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = CpuSeconds(updater) - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool stillWaiting = waitpid(updater, nullptr, WNOHANG) == 0;

    std::printf("processes on the machine: %d\n", ProcessCount());
    std::printf("updater still waiting: %s\n", stillWaiting ? "yes" : "NO");
    std::printf("waiting updater: %.3f s CPU over %.1f s wall, ratio %.5f (target < 0.01)\n", cpu, wall, cpu / wall);
    kill(updater, SIGKILL);
    kill(agent, SIGKILL);
    waitpid(updater, nullptr, 0);
    waitpid(agent, nullptr, 0);
    return stillWaiting ? 0 : 1;
}
