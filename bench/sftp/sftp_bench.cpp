// Fetches one file from a local sshd with our SFTP layer and with OpenSSH's
// sftp, both with the same cipher, taking turns over several rounds; prints
// the spread of the speed ratio and our median and slowest time. The file
// is made below $TMPDIR.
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
    TempDir work, source;
    WriteFile(work / "known_hosts", server.knownHostsLine());
    // The file lives below $TMPDIR, like every other file of the bench; the
    // chrooted sshd sees its folder through a bind mount (else it is written
    // into the chroot itself).
    const std::string shown = server.root() + "/bench";
    std::filesystem::create_directories(shown);
    int mounted = -1;
    RunCommand("mount --bind '" + source.path() + "' '" + shown + "' 2>/dev/null", &mounted);
    const std::string served = (mounted == 0 ? source.path() : shown) + "/bench.bin";
    RunCommand("head -c " + std::to_string(mib) + "M /dev/urandom > '" + served + "'");
    std::printf("served file: %s%s\n", served.c_str(), mounted == 0 ? " (bind-mounted into the chroot)" : "");
    const double bytes = static_cast<double>(mib) * 1024 * 1024;

    plenk::platform::ssh::SftpEndpoint endpoint{server.hostText(), server.user(), server.userKeyPath(), ""};
    plenk::platform::ssh::SftpOptions options;
    options.knownHostsFile = work / "known_hosts";
    if (argc > 3) options.requestSize = static_cast<std::uint32_t>(std::atoi(argv[3])) * 1024;
    if (argc > 4) options.requestsInFlight = std::atoi(argv[4]);
    std::atomic<bool> cancel{false};

    WriteFile(work / "batch", "get /bench/bench.bin " + (work / "openssh.bin") + "\n");
    const std::string sftp = plenk::bench::OpenSshSftpCommand(server, work / "batch", work / "known_hosts");

    bool failed = false;
    auto runs = plenk::bench::Alternate(
        rounds,
        [&] {
            double t = plenk::bench::Seconds([&] {
                auto result = plenk::platform::ssh::SftpGet(endpoint, options, "/bench/bench.bin", work / "ours.bin",
                                                            cancel, nullptr);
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
    if (mounted == 0) RunCommand("umount '" + shown + "'");
    if (failed) return 1;

    const auto ratios = plenk::bench::Ratios(runs);
    const auto ours = plenk::bench::SpreadOf(runs.ours), openssh = plenk::bench::SpreadOf(runs.theirs);
    auto rate = [&](double seconds) { return bytes / seconds / (1024 * 1024); };
    std::printf("file: %ld MiB, cipher %s on both sides, %d rounds taking turns\n", mib, plenk::bench::kBenchCipher,
                rounds);
    std::printf("plenk sftp : median %8.1f MiB/s (%.2f s), slowest %.2f s = %.2f x the median\n", rate(ours.median),
                ours.median, ours.max, ours.max / ours.median);
    std::printf("openssh    : median %8.1f MiB/s (%.2f s), slowest %.2f s\n", rate(openssh.median), openssh.median,
                openssh.max);
    std::printf("speed ratio: %s\n", plenk::bench::SpreadText(plenk::bench::SpreadOf(ratios), ratios.size()).c_str());
    const std::string figure = "SFTP get " + std::to_string(mib) + " MiB";
    plenk::bench::PrintFigure(figure, std::string("OpenSSH sftp, ") + plenk::bench::kBenchCipher,
                              plenk::bench::TimeRatios(runs), 1.25);
    std::printf("FIGURE %-34s slowest run / median %.2f | goal <= 1.50: %s\n", figure.c_str(), ours.max / ours.median,
                ours.max <= 1.5 * ours.median ? "held" : "NOT held");
    return 0;
}
