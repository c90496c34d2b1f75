/*
 * Runs TransferDelivery against a real sshd and a local socket service, and checks which of the
 * two routes carries a file and that it arrives byte for byte. The fixture owns both servers, the
 * settings and the route object. A test puts a file in place, alters settings or options and calls
 * Transfer. The number of socket-download requests seen by the service then tells whether the
 * socket route was used.
 */
#include "download/accelerated/DeliveryTransfer.h"
#include "tests/sftp/SshServer.h"
#include "tests/support/LocalService.h"
#include "tests/support/ProgressRate.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace plenk;
using plenk::test::LocalService;
using plenk::test::ProgressTimeline;
using plenk::test::Md5sum;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::SshServer;
using plenk::test::TempDir;
using plenk::test::WriteFile;
using plenk::test::WriteRandomFile;

namespace {

const std::string kPassPhrase = "video pass phrase";

// Keeps what a transfer reports. The callbacks lock because they may come from another thread than
// the test's; the tests read the lists once Transfer has returned.
class RecordingProgress : public TransferProgressSink {
public:
    void ShowPercent(int percent) override
    {
        std::lock_guard lock(mutex);
        percents.push_back(percent);
        timeline.Add(percent);
    }
    void ShowEstimate(const std::string&, const std::string& rate) override
    {
        std::lock_guard lock(mutex);
        rates.push_back(rate);
    }
    std::mutex mutex;
    std::vector<int> percents;
    std::vector<std::string> rates;
    ProgressTimeline timeline;
};

class AcceleratedDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies can use server
        // without a null check.
        if (!SshServer::CanRun()) GTEST_SKIP() << "needs root and sshd";
        server = std::make_unique<SshServer>(kPassPhrase);
        std::filesystem::create_directories(home / "data/config");
        // The accelerated route turns away a host whose key it does not know, and the job then
        // goes to the socket server, as the "unknown host key" row below shows.
        WriteFile(home / "data/config/known_hosts", server->knownHostsLine());
        std::filesystem::create_directories(server->root() + "/Video");
        std::filesystem::create_directories(server->root() + "/Audio");

        // Without this permission a video goes straight to the socket server.
        settings.has_permission_83 = 1;
        settings.aspera_download_host = server->hostText();
        settings.aspera_download_user = server->user();
        settings.aspera_download_key_identity = ReadFile(server->userKeyPath());
        settings.aspera_download_key_passphrase = kPassPhrase;
        settings.downloadAccelSpeed = 0;

        options = DefaultAcceleratedOptions(home.path());
        options.userKnownHostsFile.clear();  // the test's own host keys only
        // Time-outs of 5 s bound the cases with a failing host, and a report every 20 ms gives
        // even short transfers several percents to look at.
        options.connectTimeout = std::chrono::milliseconds(5000);
        options.stallTimeout = std::chrono::milliseconds(5000);
        options.progressInterval = std::chrono::milliseconds(20);

        ConnectionSettings connection;
        connection.protocol = "http";
        connection.host = "svc.test";
        SetConnectionSettings(connection);
        socketOptions.agentToken = "TOKEN-1234";
        socketOptions.reconnectPause = std::chrono::milliseconds(10);
        // Comes last, since the route is built from the settings and options filled in above.
        Remake();
    }

    // The route object takes the options when it is made.
    void Remake() { accelerated = std::make_unique<AcceleratedDownload>(settings, options, &progress); }

    // One delivery whose file both servers hold.
    DownloadItem Deliver(const std::string& name, std::int64_t size, int metaTypeId)
    {
        // Kinds 1 and 15 go to the audio folder and the rest to the video folder, which must agree
        // with AsperaRemotePath or the accelerated route would not find the file.
        std::string folder = (metaTypeId == 1 || metaTypeId == 15) ? "/Audio/" : "/Video/";
        // The copy in data is the one the socket service serves, the copy under the ssh root the
        // one the accelerated route fetches. Both hold the same bytes, so one checksum fits either
        // route.
        WriteRandomFile(data / name, size);
        RunCommand("cp '" + (data / name) + "' '" + server->root() + folder + name + "'");
        DownloadItem item;
        item.MetaTypeID = metaTypeId;
        item.server_file_name = name;
        item.temporary_path = work / (name + ".tmp");
        item.ManagerDownloadHost = "127.0.0.1";
        item.ManagerDownloadPort = std::to_string(service.downloadPort());
        item.FileSize = static_cast<double>(size);
        return item;
    }

    // Blocks until the job ends and gives its result code. The socket download is new for each
    // job, but the cancel flag and the accelerated route belong to the fixture and carry over to
    // the next one.
    int Transfer(DownloadItem& item)
    {
        SocketDownload socket(socketOptions, cancel, nullptr);
        return TransferDelivery(item, {&settings, &cancel, accelerated.get(), &socket, nullptr});
    }

    // Counts from the start of the service, so a test with several transfers has to subtract the
    // count it had before.
    std::size_t SocketRequests() { return service.requestsOf("socket-download").size(); }

    std::unique_ptr<SshServer> server;
    TempDir home, data, work;
    // Built over data's path, so data has to be declared above it.
    LocalService service{data.path()};
    AgentSettings settings;
    AcceleratedDownloadOptions options;
    SocketDownloadOptions socketOptions;
    std::atomic<bool> cancel{false};
    RecordingProgress progress;
    // Declared last and so destroyed first, while the settings, the options and the progress sink
    // it was given still exist.
    std::unique_ptr<AcceleratedDownload> accelerated;
};

}  // namespace

TEST_F(AcceleratedDownloadTest, LargeVideoArrivesWholeWithRisingProgress)
{
    // 500 MiB, mostly a hole, with random blocks at odd places that any
    // misplaced piece would shift.
    const std::string name = "feature_1080.mp4";
    const std::string remote = server->root() + "/Video/" + name;
    RunCommand("truncate -s 500M '" + remote + "'");
    // With seek_bytes the offsets count bytes, not 1 MiB blocks. The blocks start at 0, at 100 MiB
    // + 3, at 250 MiB + 7 and at 499 MiB, so the last one ends exactly at the end of the file;
    // notrunc keeps the length at 500 MiB.
    for (long offset : {0L, 104857603L, 262144007L, 523239424L})
        RunCommand("dd if=/dev/urandom of='" + remote + "' bs=1M count=1 seek=" + std::to_string(offset) +
                   " oflag=seek_bytes conv=notrunc status=none");
    ASSERT_EQ(std::filesystem::file_size(remote), 500u << 20);

    // The item names no socket host and the file is not in data, so only the accelerated route can
    // bring it.
    DownloadItem item;
    item.MetaTypeID = 16;
    item.server_file_name = name;
    item.temporary_path = work / "feature.tmp";
    ASSERT_EQ(Transfer(item), kDownloadDone);
    EXPECT_EQ(Md5sum(item.temporary_path), Md5sum(remote));
    EXPECT_EQ(SocketRequests(), 0u);

    ASSERT_GE(progress.percents.size(), 2u);
    // The same percent twice in a row passes; a step back fails.
    EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
    EXPECT_EQ(progress.percents.back(), 100);
    EXPECT_EQ(accelerated->status().percent, 0) << "reset after the job";
    EXPECT_EQ(accelerated->status().result, kDownloadDone);
}

TEST_F(AcceleratedDownloadTest, RouteChoiceAndFallBackToTheSocketServer)
{
    WriteFile(work / "empty_hosts", "");
    struct Case {
        const char* name;
        int metaTypeId;
        std::function<void(AgentSettings&, AcceleratedDownloadOptions&)> change;
        std::size_t socketRequests;
    };
    // Each row changes the settings or options for one transfer. A socketRequests of 0 means the
    // accelerated route did the work, 1 that the socket server did. The key setting takes the
    // key's text, as SetUp stores it, or the path of a key file.
    const std::vector<Case> cases = {
        {"order video, key text", 16, [](auto&, auto&) {}, 0},
        {"release video, key file", 1642,
         [&](auto& s, auto&) { s.aspera_download_key_identity = server->userKeyPath(); }, 0},
        {"wrong pass phrase", 1642, [](auto& s, auto&) { s.aspera_download_key_passphrase = "guess"; }, 1},
        {"unknown host key", 16, [&](auto&, auto& o) { o.knownHostsFile = work / "empty_hosts"; }, 1},
        {"host down", 16,
         [](auto& s, auto&) {
             s.aspera_download_host = "127.0.0.1:" + std::to_string(plenk::test::FreeLoopbackPort());
         },
         1},
        {"file missing on the transfer host", 16,
         [&](auto&, auto&) { std::filesystem::remove_all(server->root() + "/Video"); }, 1},
        {"release audio never goes accelerated", 1, [](auto&, auto&) {}, 1},
        {"video without the permission", 16, [](auto& s, auto&) { s.has_permission_83 = 0; }, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row with the missing file removes this whole folder, so it is made again before
        // Deliver copies into it.
        std::filesystem::create_directories(server->root() + "/Video");
        DownloadItem item = Deliver("clip" + std::to_string(++n) + ".mp4", 2'000'003, c.metaTypeId);
        // The rows change the fixture's own settings and options, so copies are kept and put back
        // at the end of the round.
        AgentSettings saved = settings;
        AcceleratedDownloadOptions savedOptions = options;
        c.change(settings, options);
        Remake();
        std::size_t before = SocketRequests();
        EXPECT_EQ(Transfer(item), kDownloadDone);
        EXPECT_EQ(Md5sum(item.temporary_path), Md5sum(data / item.server_file_name));
        EXPECT_EQ(SocketRequests() - before, c.socketRequests);
        if (c.socketRequests) {
            // The socket route starts from what the failed route left: nothing.
            EXPECT_EQ(service.requestsOf("socket-download").back()["fields"]["fileOffset"], "0.000000");
        }
        settings = saved;
        options = savedOptions;
    }
}

TEST_F(AcceleratedDownloadTest, CancelEndsTheJobWithoutFallBackAndTheNextJobRuns)
{
    DownloadItem first = Deliver("cancel.mp4", 8 << 20, 16);
    settings.downloadAccelSpeed = 8000;  // kbit/s: 1 MB/s, so the cancel lands mid-transfer
    // Lets the thread below leave its loop when the transfer ends before any percent was seen;
    // without it the join could wait for ever.
    std::atomic<bool> ended{false};
    std::thread user([&] {
        while (accelerated->status().percent == 0 && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel = true;  // what the window's Cancel sets: its own flag and the job's
        accelerated->RequestCancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Transfer(first), kDownloadCancelled);
    ended = true;
    user.join();
    // Uncancelled, 8 MiB at 1 MB/s would take about 8.4 s, so less than 6 s shows that the cancel
    // cut the job short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(SocketRequests(), 0u) << "a cancelled transfer does not fall back";

    // A cancel confirmed while nothing runs is forgotten: the next job runs whole.
    settings.downloadAccelSpeed = 0;
    accelerated->RequestCancel();
    cancel = true;
    DownloadItem second = Deliver("next.mp4", 3 << 20, 16);
    EXPECT_EQ(Transfer(second), kDownloadDone);
    EXPECT_EQ(Md5sum(second.temporary_path), Md5sum(data / "next.mp4"));
    EXPECT_EQ(SocketRequests(), 0u);
}

TEST_F(AcceleratedDownloadTest, TargetRateCapsTheTransfer)
{
    const std::int64_t size = 800'000;
    const double cap = 256'000;
    DownloadItem item = Deliver("capped.mp4", size, 16);
    settings.downloadAccelSpeed = 2048;  // kbit/s = 256,000 bytes/s
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Transfer(item), kDownloadDone);
    // 800,000 bytes at 256,000 bytes/s take 3.125 s. With the 10 percent of slack below, anything
    // quicker than about 2.84 s fails.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Never faster than the cap allows, over the whole job ...
    EXPECT_LE(size / seconds, cap * 1.1) << "800 kB at 256 kB/s takes about 3.1 s, took " << seconds;
    // ... and not slower than it while the data flows.
    double rate = progress.timeline.BytesPerSecond(size);
    // The whole job's time includes connecting, which would make the rate look too low, so the
    // lower bound is put on the timeline's rate: 230,400 to 281,600 bytes/s.
    EXPECT_GE(rate, cap * 0.9);
    EXPECT_LE(rate, cap * 1.1);
    EXPECT_EQ(Md5sum(item.temporary_path), Md5sum(data / "capped.mp4"));
}

TEST_F(AcceleratedDownloadTest, SilentJobIsGivenUpAfterTheTimeOut)
{
    // A peer that takes the connection and never answers; the transfer's own
    // stall time-out is long, so only the worker's wait can end it.
    plenk::test::SilentPeer peer;
    settings.aspera_download_host = peer.hostText();
    options.stallTimeout = std::chrono::seconds(60);
    options.jobTimeout = std::chrono::milliseconds(500);
    Remake();

    DownloadItem item = Deliver("silent.mp4", 1000, 16);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Transfer(item), kDownloadDone) << "falls back to the socket route";
    // Half a second of waiting and a 1000 byte socket transfer fit well into 5 s; the 60 s stall
    // time-out would not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(SocketRequests(), 1u);
}

TEST(AsperaRemotePathTest, FolderByMediaKind)
{
    EXPECT_EQ(AsperaRemotePath(1, "a.wav"), "/Audio/a.wav");
    EXPECT_EQ(AsperaRemotePath(15, "a.wav"), "/Audio/a.wav");
    EXPECT_EQ(AsperaRemotePath(1642, "v.mp4"), "/Video/v.mp4");
    EXPECT_EQ(AsperaRemotePath(16, "v.mp4"), "/Video/v.mp4");
    // A kind that is neither audio nor video has no folder there and gives an empty path.
    EXPECT_EQ(AsperaRemotePath(2432, "i.jpg"), "");
}
