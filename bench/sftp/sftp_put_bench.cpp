// Puts one file to a local sshd with our SFTP layer and with OpenSSH's sftp,
// both with the same cipher, taking turns over several rounds; prints the
// spread of the speed ratio. Then one capped put at the accelerated upload's
// target rate, through the same pacer the upload uses, and how close it held.
// Usage: sftp_put_bench [MiB=512] [rounds=3] [cap kbit/s=8000] [capped MiB=16]
#include "bench/common/SideBySide.h"
#include "bench/sftp/OpenSshSftp.h"
#include "core/transfer/AcceleratedLink.h"
#include "platform/ssh/SftpTransfer.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using plenk::test::RunCommand;
using plenk::test::SshServer;
using plenk::test::TempDir;
using plenk::test::WriteFile;
namespace ssh = plenk::platform::ssh;

// Exit status is 2 when the test sshd cannot run here, 1 when a transfer fails, and 0 otherwise.
// The speed and cap targets are only printed, so a missed target still ends with 0.
int main(int argc, char** argv)
{
    const long mib = argc > 1 ? std::atol(argv[1]) : 512;
    // At least one round, since the medians need a sample; atoi turns text that is not a number
    // into 0, which becomes 1 here.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int capKbit = argc > 3 ? std::atoi(argv[3]) : 8000;
    const long cappedMib = argc > 4 ? std::atol(argv[4]) : 16;
    if (!SshServer::CanRun()) {
        std::fprintf(stderr, "needs root and /usr/sbin/sshd\n");
        return 2;
    }
    SshServer server("");  // OpenSSH's sftp cannot be given a pass phrase in batch mode
    TempDir work;
    WriteFile(work / "known_hosts", server.knownHostsLine());
    RunCommand("head -c " + std::to_string(mib) + "M /dev/urandom > '" + (work / "bench.bin") + "'");
    const double bytes = static_cast<double>(mib) * 1024 * 1024;

    ssh::SftpEndpoint endpoint{server.hostText(), server.user(), server.userKeyPath(), ""};
    ssh::SftpOptions options;
    options.knownHostsFile = work / "known_hosts";
    std::atomic<bool> cancel{false};

    // Each side puts to its own remote name, so neither touches the other's file.
    WriteFile(work / "batch", "put " + (work / "bench.bin") + " /openssh.bin\n");
    const std::string sftp = plenk::bench::OpenSshSftpCommand(server, work / "batch", work / "known_hosts");

    bool failed = false;
    auto runs = plenk::bench::Alternate(
        rounds,
        [&] {
            // Only the put is timed; the removal below stays outside the clock. A failure just
            // sets the flag, so the remaining rounds still run before the check after them stops
            // the bench.
            double t = plenk::bench::Seconds([&] {
                auto result = ssh::SftpPut(endpoint, options, work / "bench.bin", "/ours.bin", cancel, nullptr);
                if (result.outcome != ssh::SftpOutcome::Done) {
                    std::fprintf(stderr, "our transfer failed: %s\n", result.error.c_str());
                    failed = true;
                }
            });
            // The login's "/" is server.root() on the local disk, so the uploaded file can be
            // deleted directly. Without this, later rounds would overwrite an existing file
            // instead of creating one.
            std::filesystem::remove(server.root() + "/ours.bin");
            return t;
        },
        [&] {
            int status = 0;
            double t = plenk::bench::Seconds([&] { RunCommand(sftp, &status); });
            if (status != 0) {
                std::fprintf(stderr, "sftp failed\n");
                failed = true;
            }
            std::filesystem::remove(server.root() + "/openssh.bin");
            return t;
        });
    // A failed put may end early, and its short time would distort the medians and ratios, so no
    // figures are printed.
    if (failed) return 1;

    // The cap: a smaller file at the target rate.
    RunCommand("head -c " + std::to_string(cappedMib) + "M /dev/urandom > '" + (work / "capped.bin") + "'");
    const std::int64_t capBytes = plenk::AcceleratedBytesPerSecond(capKbit);
    plenk::RatePacer pacer(static_cast<std::size_t>(capBytes));
    ssh::SftpOptions capped = options;
    // The copy leaves the uncapped options as they were. It holds only the pacer's address, so the
    // pacer must outlive the put.
    capped.pacer = &pacer;
    ssh::SftpResult cappedResult;
    const double cappedSeconds = plenk::bench::Seconds(
        [&] { cappedResult = ssh::SftpPut(endpoint, capped, work / "capped.bin", "/capped.bin", cancel, nullptr); });
    if (cappedResult.outcome != ssh::SftpOutcome::Done) {
        std::fprintf(stderr, "the capped transfer failed: %s\n", cappedResult.error.c_str());
        return 1;
    }
    // The time covers the whole SftpPut call, so work other than sending bytes lowers this rate,
    // and more so for a small file. For example, 16 MiB in 16 s gives 1,048,576 bytes/s.
    const double cappedRate = static_cast<double>(cappedMib) * 1024 * 1024 / cappedSeconds;

    const auto ratios = plenk::bench::Ratios(runs);
    const auto ours = plenk::bench::SpreadOf(runs.ours), openssh = plenk::bench::SpreadOf(runs.theirs);
    // Seconds to MiB/s for the uncapped file: 512 MiB in 4 s gives 128.
    auto rate = [&](double seconds) { return bytes / seconds / (1024 * 1024); };
    std::printf("put of %ld MiB, cipher %s on both sides, %d rounds taking turns\n", mib, plenk::bench::kBenchCipher,
                rounds);
    std::printf("plenk sftp : median %8.1f MiB/s (%.2f s), slowest %.2f s\n", rate(ours.median), ours.median, ours.max);
    std::printf("openssh    : median %8.1f MiB/s (%.2f s), slowest %.2f s\n", rate(openssh.median), openssh.median,
                openssh.max);
    // Above 1 our layer is faster; at 0.70 our put takes about 1.43 times as long as OpenSSH's.
    std::printf("speed ratio: %s (target: median >= 0.70)\n",
                plenk::bench::SpreadText(plenk::bench::SpreadOf(ratios), ratios.size()).c_str());
    std::printf(
        "cap %d kbit/s = %lld bytes/s: %ld MiB in %.2f s = %.0f bytes/s, %.3f of the cap (target 0.90 to 1.10)\n",
        capKbit, static_cast<long long>(capBytes), cappedMib, cappedSeconds, cappedRate,
        cappedRate / static_cast<double>(capBytes));
    return 0;
}
