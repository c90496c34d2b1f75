// Loopback throughput of the updater's file download against `curl -o`
// fetching the same sparse file from the same nginx, alternating which side
// goes first, with the ratio of every round (min, median, max) and the peak
// memory of this process.
//
//   build/bin/updater_bench [size in MiB, default 1024] [rounds, default 3]
#include "bench/BenchMeasure.h"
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

int main(int argc, char** argv)
{
    const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::int64_t size = mib << 20;
    TempDir files, conf, work;
    const std::string handler = files / "PLENK.WebApp.Public/Handlers/AgentUpdateHandler.ashx";
    std::filesystem::create_directories(handler);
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
    long rssBefore = PeakRssMiB();

    auto ours = [&] {
        int lastPercent = 0;
        FileFetch fetch;
        fetch.requestPath = "/PLENK.WebApp.Public/Handlers/AgentUpdateHandler.ashx/bench.bin";
        fetch.localPath = out;
        fetch.expectedSize = size;
        fetch.onProgress = [&](std::int64_t received) { lastPercent = static_cast<int>(received * 100 / size); };
        double seconds = Seconds([&] {
            if (!HttpGetToFile(connection, fetch)) std::fprintf(stderr, "the updater's download failed\n");
        });
        if (lastPercent != 100 || std::filesystem::file_size(out) != static_cast<std::uintmax_t>(size)) return -1.0;
        std::filesystem::remove(out);
        return seconds;
    };
    auto curl = [&] {
        double seconds = Seconds([&] { RunCommand("curl -s -o '" + out + "' " + url); });
        std::filesystem::remove(out);
        return seconds;
    };

    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double ourSeconds, curlSeconds;
        if (round % 2 == 0) {
            ourSeconds = ours();
            curlSeconds = curl();
        } else {
            curlSeconds = curl();
            ourSeconds = ours();
        }
        if (ourSeconds < 0) return 1;
        const double rate = static_cast<double>(mib) / ourSeconds;
        std::printf("round %d (%s first): updater %.0f MiB/s, curl %.0f MiB/s, ratio %.2f\n", round + 1,
                    round % 2 == 0 ? "updater" : "curl", rate, static_cast<double>(mib) / curlSeconds,
                    curlSeconds / ourSeconds);
        ratios.push_back(curlSeconds / ourSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("update file: %lld MiB over loopback, %d rounds\n", static_cast<long long>(mib), rounds);
    std::printf("ratio (curl time / updater time): min %.2f, median %.2f, max %.2f (target >= 0.9)\n", ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    std::printf("peak memory: %ld MiB before the transfers, %ld MiB after (flat: the file never piles up)\n", rssBefore,
                PeakRssMiB());
    return 0;
}
