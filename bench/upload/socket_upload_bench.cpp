// Socket upload of one file to the local service's upload socket server
// against socat sending the same file into a data port of the same server,
// and the whole-file digest against md5sum: the sides take turns over the
// rounds; the spreads of the speed ratios are printed. Ours hashes the file
// while it sends it, and also waits for the server's digest and the commit.
//
//   build/bin/socket_upload_bench [size in MiB, default 2048] [rounds, default 3]
#include "bench/common/SideBySide.h"
#include "core/settings/ConnectionSettings.h"
#include "core/transfer/UploadSocketProtocol.h"
#include "platform/crypto/Md5.h"
#include "platform/net/SocketIo.h"
#include "tests/support/LocalService.h"
#include "tests/support/TempDir.h"
#include "upload/transfer/SocketUploadThread.h"
#include "upload/transfer/UploadProgress.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

using namespace plenk;
using namespace plenk::test;
using plenk::bench::Seconds;

namespace {

// The window's side, with nothing shown.
class NoView final : public UploadProgressView {
public:
    void SetCaption(const std::string&) override {}
    void SetCurrentFileLabel(const std::string&) override {}
    void SetFileBar(int, const std::string&) override {}
    void SetOverallBar(int, const std::string&) override {}
    void SetTimeText(const std::string&) override {}
    void SetRateText(const std::string&) override {}
    void InsertRow(int, const std::string&) override {}
    void SetRowText(int, const std::string&) override {}
    void SetRowBar(int, int) override {}
    void DeleteAllRows() override {}
    void EnableCancel(bool) override {}
    void StartTimer(int, int) override {}
    void StopTimer(int) override {}
    void StartTrayAnimation() override {}
    void SetTrayTooltip(const std::string&) override {}
    void RestoreTrayIcon() override {}
    void ShowBalloon(const std::string&) override {}
    bool AskCancel(const std::string&) override { return false; }
    void ShowMessage(const std::string& text) override {}
    void OfferClose() override {}
    void HideWindow() override {}
    void EndWindow(int result, int) override { ended = result; }
    void WakeWindow() override {}
    int ended = 1;
};

struct SocatTimes {
    double bytes = 0;     // socat sending the file and ENDMSG
    double verified = 0;  // and the server's digest asked for, as ours does
};

// The peer: a data port asked for over the message connection, then socat;
// then the same verification request ours sends, so the server's own digest
// pass is on both sides.
SocatTimes SocatSide(const LocalService& service, const std::string& path, std::int64_t size, int round,
                     const std::string& stored)
{
    const std::string port = std::to_string(service.uploadPort());
    int sock = platform::ConnectWithTimeout(*platform::ResolvePeer("127.0.0.1", port, false), std::chrono::seconds(10));
    const std::string asset = "SOCAT-" + std::to_string(round);
    platform::SendAll(sock, BuildUploadRequestLine("http", "127.0.0.1", port,
                                                   BuildUploadAssetXml("T", "U", asset, 0, ".bin", size, 65536)));
    std::string reply;
    ReceiveUploadReply(sock, std::chrono::seconds(30), reply);
    const long dataPort = ReadUploadReply(kRequestInitial, reply).dynamicPort;
    SocatTimes times;
    times.bytes =
        Seconds([&] {
            RunCommand("(cat '" + path + "'; printf 'ENDMSG\\0'; sleep 1) | socat -b 65536 -u - TCP:127.0.0.1:" +
                       std::to_string(dataPort));
        }) -
        1;  // socat waits a second for the acknowledgement
    const double verification = Seconds([&] {
        platform::SendAll(
            sock, BuildUploadRequestLine("http", "127.0.0.1", port, BuildFileVerificationXml("T", "U", asset, ".bin")));
        ReceiveUploadReply(sock, std::chrono::seconds(120), reply);
    });
    times.verified = times.bytes + verification;
    platform::CloseSocket(sock);
    if (std::filesystem::file_size(stored + asset) != static_cast<std::uintmax_t>(size))
        std::fprintf(stderr, "socat side stored a short file\n");
    if (ReadVerificationDigest(reply).empty()) std::fprintf(stderr, "socat side got no digest\n");
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 2048;
    const std::int64_t size = mib << 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    TempDir files, data;
    const std::string path = files / "bench.bin";
    RunCommand("head -c " + std::to_string(size) + " /dev/urandom > '" + path + "'");
    LocalService service(data.path());
    ConnectionSettings connection;
    connection.protocol = "http";
    SetConnectionSettings(connection);

    AgentSettings settings;
    settings.agent_token = "BENCH-TOKEN-0000";
    settings.upload_socket_host = "127.0.0.1";
    settings.upload_socket_port = std::to_string(service.uploadPort());
    auto arrays = std::make_unique<TransferFileArrays>();
    arrays->FilePaths[0] = path;
    arrays->FileMetaTypeIds[0] = "1";

    int round = 0;
    std::vector<double> socatVerified;
    auto transfer = bench::Alternate(
        rounds,
        [&] {
            return Seconds([&] {
                NoView view;
                UploadWorkers workers;
                workers.socket = [](UploadProgress& p) { SocketUploadThread(p); };
                UploadProgress progress(view, settings, UploadJob{arrays.get(), 1, false, "Bench"}, workers,
                                        UploadPath::Socket);
                progress.Start();
                while (view.ended == 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    progress.OnTimer(kTimerEnd);
                }
                if (view.ended != kUploadAllNoRelease) std::fprintf(stderr, "upload failed: %d\n", view.ended);
            });
        },
        [&] {
            const SocatTimes times = SocatSide(service, path, size, ++round, data / "uploads/");
            socatVerified.push_back(times.verified);
            return times.bytes;
        });
    auto digest = bench::Alternate(
        rounds,
        [&] {
            return Seconds([&] {
                std::string hex;
                platform::Md5HexOfFile(path, hex);
            });
        },
        [&] { return Seconds([&] { RunCommand("md5sum '" + path + "' > /dev/null"); }); });
    const auto transferRatios = bench::Ratios(transfer);
    const auto digestRatios = bench::Ratios(digest);
    std::printf("socket upload of %lld MiB: ours %.2f s (with verification and commit), socat %.2f s (medians)\n",
                static_cast<long long>(mib), bench::SpreadOf(transfer.ours).median,
                bench::SpreadOf(transfer.theirs).median);
    std::printf("transfer speed ratio (socat time / ours): %s\n",
                bench::SpreadText(bench::SpreadOf(transferRatios), transferRatios.size()).c_str());
    // The socat column above leaves out the server's digest pass that ours
    // waits for; with it on both sides the ratio shows the client's own cost.
    std::vector<double> verifiedRatios;
    for (std::size_t i = 0; i < socatVerified.size() && i < transfer.ours.size(); ++i)
        verifiedRatios.push_back(socatVerified[i] / transfer.ours[i]);
    std::printf("socat with the same verification request %.2f s (median); ratio %s\n",
                bench::SpreadOf(socatVerified).median,
                bench::SpreadText(bench::SpreadOf(verifiedRatios), verifiedRatios.size()).c_str());
    std::printf("digest speed ratio (md5sum time / ours): %s\n",
                bench::SpreadText(bench::SpreadOf(digestRatios), digestRatios.size()).c_str());
    return 0;
}
