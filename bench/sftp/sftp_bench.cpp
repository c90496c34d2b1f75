// Fetches one file from a local sshd with our SFTP layer and with OpenSSH's
// sftp, alternately, and prints the best throughput of each and their ratio.
// Usage: sftp_bench [MiB=1024] [rounds=3] [request KiB=64] [requests in flight=32]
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

namespace {

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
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
    const std::string sftp = "sftp -q -b '" + (work / "batch") + "' -i '" + server.userKeyPath() + "' -P " +
                             std::to_string(server.port()) + " -o UserKnownHostsFile='" + (work / "known_hosts") +
                             "' -o StrictHostKeyChecking=yes -o BatchMode=yes " + server.user() +
                             "@127.0.0.1 >/dev/null";

    double ours = 0, openssh = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        auto result =
            plenk::platform::ssh::SftpGet(endpoint, options, "/bench.bin", work / "ours.bin", cancel, nullptr);
        double t = Seconds(start);
        if (result.outcome != plenk::platform::ssh::SftpOutcome::Done) {
            std::fprintf(stderr, "our transfer failed: %s\n", result.error.c_str());
            return 1;
        }
        ours = std::max(ours, bytes / t);

        int status = 0;
        start = std::chrono::steady_clock::now();
        RunCommand(sftp, &status);
        t = Seconds(start);
        if (status != 0) {
            std::fprintf(stderr, "sftp failed\n");
            return 1;
        }
        openssh = std::max(openssh, bytes / t);
        std::filesystem::remove(work / "ours.bin");
        std::filesystem::remove(work / "openssh.bin");
    }
    std::printf("file: %ld MiB, best of %d rounds each\n", mib, rounds);
    std::printf("plenk sftp : %8.1f MiB/s\n", ours / (1024 * 1024));
    std::printf("openssh    : %8.1f MiB/s\n", openssh / (1024 * 1024));
    std::printf("ratio      : %8.2f (target >= 0.70)\n", ours / openssh);
    return 0;
}
