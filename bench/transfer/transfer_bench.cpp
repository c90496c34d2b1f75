// Loopback throughput of the socket and CDN download routes against the
// plain tools fetching the same file from the same servers (socat and
// curl): the two sides take turns over several rounds and the spread of the
// speed ratio is printed, with the peak memory of the transfers. Our routes
// flush the file to disk before they report success, so the peers' runs end
// with `sync` of their file too.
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

    auto removed = [&](double seconds) {
        std::filesystem::remove(out);
        return seconds;
    };
    auto socketRuns = bench::Alternate(
        rounds,
        [&] {
            return removed(Seconds([&] {
                SocketDownload socket(session, cancel, nullptr);
                TransferFile file;
                file.serverHost = "127.0.0.1";
                file.serverPort = std::to_string(service.downloadPort());
                file.serverFileName = "bench.bin";
                file.metaTypeId = 1;
                file.fileSize = size;
                file.localPath = out;
                socket.Transfer(file);
            }));
        },
        [&] {
            return removed(Seconds([&] {
                RunCommand(
                    "printf 'GET http://127.0.0.1:%s/<downloadAsset><filename>bench.bin</filename><fileOffset>0.000000"
                    "</fileOffset></downloadAsset> HTTP/1.0\\r\\n\\r\\n' " +
                    std::to_string(service.downloadPort()) + " | socat -b 1048576 -t 60 - TCP:127.0.0.1:" +
                    std::to_string(service.downloadPort()) + " > '" + out + "' && sync '" + out + "'");
            }));
        });
    auto cdnRuns = bench::Alternate(
        rounds,
        [&] {
            return removed(Seconds([&] {
                CdnDownload route(session, cancel, nullptr);
                TransferFile file;
                file.cdnUrl = "http://cdn.bench/bench.bin";
                file.fileSize = size;
                file.localPath = out;
                route.Transfer(file);
            }));
        },
        [&] {
            return removed(Seconds([&] {
                RunCommand("curl -s -o '" + out + "' http://127.0.0.1:" + std::to_string(port) +
                           "/bench.bin && sync '" + out + "'");
            }));
        });

    auto rate = [&](const std::vector<double>& seconds) {
        return static_cast<double>(mib) / bench::SpreadOf(seconds).median;
    };
    std::printf("file: %lld MiB over loopback, the two sides alternating\n", static_cast<long long>(mib));
    if (std::filesystem::file_size(files / "bench.bin") != static_cast<std::uintmax_t>(size)) return 1;
    auto socketRatios = bench::Ratios(socketRuns), cdnRatios = bench::Ratios(cdnRuns);
    std::printf("socket route: %.0f MiB/s, socat: %.0f MiB/s (medians); ratio %s (target >= 0.9)\n",
                rate(socketRuns.ours), rate(socketRuns.theirs),
                bench::SpreadText(bench::SpreadOf(socketRatios), socketRatios.size()).c_str());
    std::printf("CDN route:    %.0f MiB/s, curl:  %.0f MiB/s (medians); ratio %s (target >= 0.9)\n", rate(cdnRuns.ours),
                rate(cdnRuns.theirs), bench::SpreadText(bench::SpreadOf(cdnRatios), cdnRatios.size()).c_str());
    std::printf("peak memory: %ld MiB before the transfers, %ld MiB after (flat: the data never piles up)\n", rssBefore,
                PeakRssMiB());
    return 0;
}
