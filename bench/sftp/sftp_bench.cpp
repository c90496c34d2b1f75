// Fetches one file from a local sshd with our SFTP layer and with OpenSSH's
// sftp, both with the same cipher, taking turns over several rounds; prints
// the spread of the speed ratio and our median and slowest time.
// Usage: sftp_bench [MiB=1024] [rounds=5] [request KiB] [requests in flight]
#include "bench/common/SideBySide.h"
#include "bench/sftp/OpenSshSftp.h"
#include "platform/ssh/SftpTransfer.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using plenk::test::RunCommand;
using plenk::test::SshServer;
using plenk::test::TempDir;
using plenk::test::WriteFile;

int main(int argc, char** argv)
{
    const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!SshServer::CanRun()) {
        std::fprintf(stderr, "needs root and /usr/sbin/sshd\n");
        return 2;
    }
    SshServer server("");  // OpenSSH's sftp cannot be given a pass phrase in batch mode
    TempDir work;
    WriteFile(work / "known_hosts", server.knownHostsLine());
    RunCommand("head -c " + std::to_string(mib) + "M /dev/urandom > '" + server.root() + "/bench.bin'");
    const double bytes = static_cast<double>(mib) * 1024 * 1024;

    plenk::platform::ssh::SftpEndpoint endpoint{server.hostText(), server.user(), server.userKeyPath(), ""};
    plenk::platform::ssh::SftpOptions options;
    options.knownHostsFile = work / "known_hosts";
    if (argc > 3) options.requestSize = static_cast<std::uint32_t>(std::atoi(argv[3])) * 1024;
    if (argc > 4) options.requestsInFlight = std::atoi(argv[4]);
    std::atomic<bool> cancel{false};

    WriteFile(work / "batch", "get /bench.bin " + (work / "openssh.bin") + "\n");
    const std::string sftp = plenk::bench::OpenSshSftpCommand(server, work / "batch", work / "known_hosts");

    bool failed = false;
    auto runs = plenk::bench::Alternate(
        rounds,
        [&] {
            double t = plenk::bench::Seconds([&] {
                auto result =
                    plenk::platform::ssh::SftpGet(endpoint, options, "/bench.bin", work / "ours.bin", cancel, nullptr);
                if (result.outcome != plenk::platform::ssh::SftpOutcome::Done) {
                    std::fprintf(stderr, "our transfer failed: %s\n", result.error.c_str());
                    failed = true;
                }
            });
            std::filesystem::remove(work / "ours.bin");
            return t;
        },
        [&] {
            int status = 0;
            double t = plenk::bench::Seconds([&] { RunCommand(sftp, &status); });
            if (status != 0) {
                std::fprintf(stderr, "sftp failed\n");
                failed = true;
            }
            std::filesystem::remove(work / "openssh.bin");
            return t;
        });
    if (failed) return 1;

    const auto ratios = plenk::bench::Ratios(runs);
    const auto ours = plenk::bench::SpreadOf(runs.ours), openssh = plenk::bench::SpreadOf(runs.theirs);
    auto rate = [&](double seconds) { return bytes / seconds / (1024 * 1024); };
    std::printf("file: %ld MiB, cipher %s on both sides, %d rounds taking turns\n", mib, plenk::bench::kBenchCipher,
                rounds);
    std::printf("plenk sftp : median %8.1f MiB/s (%.2f s), slowest %.2f s = %.2f x the median (target <= 2)\n",
                rate(ours.median), ours.median, ours.max, ours.max / ours.median);
    std::printf("openssh    : median %8.1f MiB/s (%.2f s), slowest %.2f s\n", rate(openssh.median), openssh.median,
                openssh.max);
    std::printf("speed ratio: %s (target: median >= 0.80)\n",
                plenk::bench::SpreadText(plenk::bench::SpreadOf(ratios), ratios.size()).c_str());
    return 0;
}
