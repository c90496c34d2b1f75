// Loopback throughput of the socket and CDN download routes against the
// plain tools fetching the same file from the same servers (socat and
// curl): the two sides take turns over several rounds and the spread of the
// time ratio is printed, with the peak memory of the transfers. Our routes
// leave the flush to the placement of the file; every run is timed without
// a flush and with `sync FILE` after it, so both forms compare like with like.
// Our routes also take the file's MD5 along (the delivery checks it), which
// the plain tools do not: a reference pair times the tool followed by
// `md5sum FILE`, the same work as ours.
//
//   build/bin/transfer_bench [size in MiB, default 2048] [rounds, default 5]
#include "bench/common/SideBySide.h"
#include "download/transfer/CdnDownload.h"
#include "download/transfer/SocketDownload.h"
#include "tests/support/LocalService.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

using namespace plenk;
using namespace plenk::test;
using plenk::bench::PeakRssMiB;
using plenk::bench::Seconds;

int main(int argc, char** argv)
{
    std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 2048;
    std::int64_t size = mib << 20;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    TempDir files, conf, work;
    RunCommand("head -c " + std::to_string(size) + " /dev/urandom > '" + (files / "bench.bin") + "'");
    RunCommand("cat '" + (files / "bench.bin") + "' > /dev/null");  // warm the page cache

    LocalService service(files.path());
    int port = FreeLoopbackPort();
    auto nginx = StartNginx(conf.path(), port, "  root " + files.path() + ";\n");

    TransferSession session;
    session.agentToken = "BENCH-TOKEN";
    session.receiveBufferSize = ReceiveBufferSize(6);
    session.cdnHost = "127.0.0.1:" + std::to_string(port);
    CancelToken cancel;
    std::string out = work / "out.bin";
    long rssBefore = PeakRssMiB();

    // Each run is timed to the end of the transfer and, separately, to the
    // end of a flush of the file it wrote: our routes do not flush (the
    // processing flushes once, at placement), so the fair pairs are "neither
    // flushes" and "both flush".
    struct Runs {
        std::vector<double> ours, oursFlushed, theirs, theirsFlushed;
        std::vector<double> theirsDigested;  // the tool, then `md5sum FILE`
        double oursCpu = 0, theirsCpu = 0;   // over all rounds
    };
    // `digested` (the peer only): the transfer plus an `md5sum FILE` timed
    // after the flush, so the flushed figures stay as they were.
    auto timeBoth = [&](std::vector<double>& plain, std::vector<double>& flushed, double& cpu,
                        const std::function<void()>& run, std::vector<double>* digested) {
        const double cpuBefore = bench::CpuSeconds() + bench::ChildCpuSeconds();
        const double transfer = Seconds(run);
        cpu += bench::CpuSeconds() + bench::ChildCpuSeconds() - cpuBefore;
        const double flush = Seconds([&] { RunCommand("sync '" + out + "'"); });
        plain.push_back(transfer);
        flushed.push_back(transfer + flush);
        if (digested) digested->push_back(transfer + Seconds([&] { RunCommand("md5sum '" + out + "' > /dev/null"); }));
        std::filesystem::remove(out);
        return transfer;
    };
    auto measure = [&](const std::function<void()>& ours, const std::function<void()>& theirs) {
        Runs runs;
        bench::Alternate(
            rounds, [&] { return timeBoth(runs.ours, runs.oursFlushed, runs.oursCpu, ours, nullptr); },
            [&] { return timeBoth(runs.theirs, runs.theirsFlushed, runs.theirsCpu, theirs, &runs.theirsDigested); });
        return runs;
    };
    Runs socketRuns = measure(
        [&] {
            SocketDownload socket(session, cancel, nullptr);
            TransferFile file;
            file.serverHost = "127.0.0.1";
            file.serverPort = std::to_string(service.downloadPort());
            file.serverFileName = "bench.bin";
            file.metaTypeId = 1;
            file.fileSize = size;
            file.localPath = out;
            if (socket.Transfer(file) != TransferResult::Done) std::fprintf(stderr, "socket transfer failed\n");
        },
        [&] {
            RunCommand(
                "printf 'GET http://127.0.0.1:%s/<downloadAsset><filename>bench.bin</filename><fileOffset>0.000000"
                "</fileOffset></downloadAsset> HTTP/1.0\\r\\n\\r\\n' " +
                std::to_string(service.downloadPort()) + " | socat -b 1048576 -t 60 - TCP:127.0.0.1:" +
                std::to_string(service.downloadPort()) + " > '" + out + "'");
        });
    Runs cdnRuns = measure(
        [&] {
            CdnDownload route(session, cancel, nullptr);
            TransferFile file;
            file.cdnUrl = "http://cdn.bench/bench.bin";
            file.fileSize = size;
            file.localPath = out;
            if (route.Transfer(file) != TransferResult::Done) std::fprintf(stderr, "CDN transfer failed\n");
        },
        [&] { RunCommand("curl -s -o '" + out + "' http://127.0.0.1:" + std::to_string(port) + "/bench.bin"); });

    auto rate = [&](const std::vector<double>& seconds) {
        return static_cast<double>(mib) / bench::SpreadOf(seconds).median;
    };
    std::printf("file: %lld MiB over loopback, the two sides alternating, %d rounds\n", static_cast<long long>(mib),
                rounds);
    if (std::filesystem::file_size(files / "bench.bin") != static_cast<std::uintmax_t>(size)) return 1;
    std::printf(
        "socket route %.0f MiB/s, socat %.0f MiB/s; CDN route %.0f MiB/s, curl %.0f MiB/s (medians, no flush)\n",
        rate(socketRuns.ours), rate(socketRuns.theirs), rate(cdnRuns.ours), rate(cdnRuns.theirs));
    // CPU per GiB received, the receiving process only (the servers are not counted).
    const double gib = static_cast<double>(mib) / 1024 * rounds;
    std::printf("CPU s/GiB: socket route %.2f (MD5 included), socat %.2f; CDN route %.2f (MD5 included), curl %.2f\n",
                socketRuns.oursCpu / gib, socketRuns.theirsCpu / gib, cdnRuns.oursCpu / gib, cdnRuns.theirsCpu / gib);
    const std::string what = std::to_string(mib) + " MiB";
    bench::PrintFigure("socket download " + what, "socat, neither flushes",
                       bench::TimeRatios(socketRuns.ours, socketRuns.theirs), 1.1);
    bench::PrintFigure("socket download " + what, "socat, both flush",
                       bench::TimeRatios(socketRuns.oursFlushed, socketRuns.theirsFlushed), 1.1);
    bench::PrintFigure("CDN download " + what, "curl -o, neither flushes",
                       bench::TimeRatios(cdnRuns.ours, cdnRuns.theirs), 1.1);
    bench::PrintFigure("CDN download " + what, "curl -o, both flush",
                       bench::TimeRatios(cdnRuns.oursFlushed, cdnRuns.theirsFlushed), 1.1);
    // Reference pairs, no goal: our transfer (MD5 along) against the tool
    // followed by the digest the delivery must check.
    auto printReference = [](const std::string& route, const std::string& peer, const Runs& runs) {
        std::printf(
            "REFERENCE %-30s vs %-28s ours/peer %s\n", route.c_str(), peer.c_str(),
            bench::SpreadText(bench::SpreadOf(bench::TimeRatios(runs.ours, runs.theirsDigested)), runs.ours.size())
                .c_str());
    };
    printReference("socket download " + what, "socat && md5sum FILE", socketRuns);
    printReference("CDN download " + what, "curl -o && md5sum FILE", cdnRuns);
    std::printf("peak memory: %ld MiB before the transfers, %ld MiB after (flat: the data never piles up)\n", rssBefore,
                PeakRssMiB());
    return 0;
}
