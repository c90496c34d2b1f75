// Placing a 2 GiB video across file systems (the processing worker's move
// from the temporary folder into the download folder) against cp of the
// same file: tmpfs (/dev/shm) to disk when /dev/shm has room, else disk to
// disk through the whole-file copy of the SD/HD and rule copies. Sides
// alternate over the rounds; the ratio is cp's time over ours (1.0: as fast
// as cp). Ours includes the fsync that makes the placed file durable; cp's
// does not, so the ratio against cp followed by `sync FILE` is printed too.
//
//   placement_bench [disk folder] [rounds]   (default $TMPDIR or /var/tmp, 3 rounds)

#include "core/util/Utility.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t kSize = 2ll << 30;

double Seconds(const std::function<bool()>& step)
{
    auto start = std::chrono::steady_clock::now();
    if (!step()) {
        std::fprintf(stderr, "placement_bench: a measured step failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Program(std::vector<std::string> argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Fill(const std::string& path)
{
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(11);
    for (auto& b : block) b = static_cast<char>(random());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::int64_t done = 0; done < kSize; done += static_cast<std::int64_t>(block.size())) {
        block[0] = static_cast<char>(done >> 20);
        if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::exit(1);
    }
    close(fd);
}

bool HasRoom(const std::string& folder)
{
    struct statvfs fs {};
    return access(folder.c_str(), W_OK) == 0 && statvfs(folder.c_str(), &fs) == 0 &&
           static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize) > 2 * kSize + (1ll << 28);
}

dev_t DeviceOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_dev;
}

// Prints min, median and max; returns the median.
double Summary(const char* what, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    double median = ratios[ratios.size() / 2];
    std::printf("%s: ratio min %.2f median %.2f max %.2f\n", what, ratios.front(), median, ratios.back());
    return median;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string disk = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/var/tmp");
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string target = disk + "/placement-bench-XXXXXX";
    if (!mkdtemp(target.data())) return 1;
    bool fromTmpfs = HasRoom("/dev/shm") && DeviceOf("/dev/shm") != DeviceOf(target);
    std::string source = fromTmpfs ? std::string("/dev/shm/placement-bench-XXXXXX") : disk + "/placement-src-XXXXXX";
    if (!mkdtemp(source.data())) return 1;
    std::string master = source + "/master.mov", working = source + "/clip.mov";
    std::string ours = target + "/placed.mov", theirs = target + "/cp.mov";
    Fill(master);
    std::printf("placing 2 GiB %s, %d rounds\n", fromTmpfs ? "from tmpfs to disk (move)" : "disk to disk (copy)",
                rounds);

    std::vector<double> againstCp, againstCpSync;
    for (int round = 0; round < rounds; ++round) {
        double oursTime = 0, cpTime = 0, syncTime = 0;
        auto runOurs = [&] {
            if (fromTmpfs && !Program({"cp", master, working})) std::exit(1);
            sync();
            oursTime = Seconds([&] {
                return fromTmpfs ? plenk::MoveFileWithPathLimit(working, ours) : plenk::CopyFileWhole(master, ours);
            });
            unlink(ours.c_str());
        };
        auto runCp = [&] {
            sync();
            cpTime = Seconds([&] { return Program({"cp", master, theirs}); });
            syncTime = Seconds([&] { return Program({"sync", theirs}); });
            unlink(theirs.c_str());
        };
        if (round % 2 == 0) {
            runOurs();
            runCp();
        } else {
            runCp();
            runOurs();
        }
        std::printf("round %d: ours %.2f s, cp %.2f s, cp + sync %.2f s\n", round + 1, oursTime, cpTime,
                    cpTime + syncTime);
        againstCp.push_back(cpTime / oursTime);
        againstCpSync.push_back((cpTime + syncTime) / oursTime);
    }
    double plain = Summary("against cp", againstCp);
    double durable = Summary("against cp + sync FILE", againstCpSync);
    std::printf("target >= 0.8: against cp + sync FILE %s (median %.2f); against cp alone %s (median %.2f)\n",
                durable >= 0.8 ? "met" : "NOT met", durable, plain >= 0.8 ? "met" : "NOT met", plain);
    unlink(master.c_str());
    rmdir(source.c_str());
    rmdir(target.c_str());
    return 0;
}
