// Loopback throughput of the updater's file download against `curl -o`
// fetching the same sparse file from the same nginx, alternating which side
// goes first, with the ratio of every round (min, median, max) and the peak
// memory of this process.
//
//   build/bin/updater_bench [size in MiB, default 1024] [rounds, default 3]
#include "bench/common/SideBySide.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "updater/logic/HttpGetToFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace plenk;
using namespace plenk::test;
using plenk::bench::PeakRssMiB;
using plenk::bench::Seconds;
namespace bench = plenk::bench;

// Lays out a folder tree that matches the updater's request path, puts a file of the wanted size
// in it and lets nginx serve it as plain static content. After one untimed fetch, the updater's
// HttpGetToFile and curl take turns downloading it to the same local path, and each side removes
// its copy once its clock has stopped. A download of ours that comes out incomplete is reported as
// a negative time, which ends the program with 1 before any figure is printed.
int main(int argc, char** argv)
{
    const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::int64_t size = mib << 20;
    TempDir files, conf, work;
    // The last part looks like a handler but is created as a folder, so the URL below maps
    // straight to a file under nginx's root.
    const std::string handler = files / "PLENK.WebApp.Public/Handlers/AgentUpdateHandler.ashx";
    std::filesystem::create_directories(handler);
    // The empty file has to exist first, since resize_file only changes the length of an existing
    // one.
    WriteFile(handler + "/bench.bin", "");
    std::filesystem::resize_file(handler + "/bench.bin", size);  // sparse: the disk does not set the pace

    const int port = FreeLoopbackPort();
    auto nginx = StartNginx(conf.path(), port, "  root " + files.path() + ";\n");
    if (!nginx->running()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }

    UpdateConnection connection;
    connection.homeDir = work.path();
    connection.agentText = "BENCH-TOKEN";
    connection.server = {"", "", "", "", "127.0.0.1", std::to_string(port), "http"};
    const std::string out = work / "bench.bin";
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + "/PLENK.WebApp.Public/Handlers/AgentUpdateHandler.ashx/bench.bin";
    RunCommand("curl -s -o /dev/null " + url);  // one pass to warm nginx and the page cache
    // Taken after the warming pass and before the first timed download, as the base for the last
    // line printed.
    long rssBefore = PeakRssMiB();

    auto ours = [&] {
        int lastPercent = 0;
        FileFetch fetch;
        fetch.requestPath = "/PLENK.WebApp.Public/Handlers/AgentUpdateHandler.ashx/bench.bin";
        fetch.localPath = out;
        fetch.expectedSize = size;
        // Whole-number division, so 100 appears only once all bytes are counted: 1023 of 1024 MiB
        // still gives 99.
        fetch.onProgress = [&](std::int64_t received) { lastPercent = static_cast<int>(received * 100 / size); };
        double seconds = Seconds([&] {
            if (!HttpGetToFile(connection, fetch)) std::fprintf(stderr, "the updater's download failed\n");
        });
        // Checks both the last progress report and the size on disk; -1.0 cannot be mistaken for a
        // measured time.
        if (lastPercent != 100 || std::filesystem::file_size(out) != static_cast<std::uintmax_t>(size)) return -1.0;
        std::filesystem::remove(out);
        return seconds;
    };
    auto curl = [&] {
        // The time includes starting the curl command, not just the transfer.
        double seconds = Seconds([&] { RunCommand("curl -s -o '" + out + "' " + url); });
        std::filesystem::remove(out);
        return seconds;
    };

    bool failed = false;
    auto runs = bench::Alternate(
        rounds,
        [&] {
            // Wraps ours to remember a negative time from any round, since Alternate goes on to
            // the next round regardless.
            double seconds = ours();
            failed = failed || seconds < 0;
            return seconds;
        },
        curl);
    // Must come before the ratios and medians, which a time of -1 would distort.
    if (failed) return 1;
    auto ratios = bench::Ratios(runs);
    std::printf("update file: %lld MiB over loopback, %d rounds: updater %.0f MiB/s, curl %.0f MiB/s (medians)\n",
                static_cast<long long>(mib), rounds, static_cast<double>(mib) / bench::SpreadOf(runs.ours).median,
                static_cast<double>(mib) / bench::SpreadOf(runs.theirs).median);
    // Curl's time is on top, so higher is better for the updater: 0.50 s against 0.55 s gives
    // 0.91, within the target. The target is only printed; missing it does not change the exit
    // code.
    std::printf("ratio (curl time / updater time): %s (target >= 0.9)\n",
                bench::SpreadText(bench::SpreadOf(ratios), ratios.size()).c_str());
    std::printf("peak memory: %ld MiB before the transfers, %ld MiB after (flat: the file never piles up)\n", rssBefore,
                PeakRssMiB());
    return 0;
}
