/*
 * Runs deliveries through the accelerated route against a local SSH server and checks when the
 * plain socket route has to take over. The fixture puts the same file on both servers, and
 * Transfer offers both routes to the code under test. The number of socket requests then tells
 * which route delivered, while MD5 sums show that the file arrived whole. The accelerated route is
 * built from the settings and options of the moment, so a test that changes them has to call
 * Remake before Transfer.
 */
#include "download/accelerated/AcceleratedDownload.h"
#include "download/processing/ProcessingSteps.h"
#include "download/transfer/SocketDownload.h"
#include "download/workflow/RouteFallBack.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace plenk;
using plenk::test::EncryptWhereAWrongPhraseFailsPadding;
using plenk::test::LocalService;
using plenk::test::ProgressTimeline;
using plenk::test::Md5sum;
using plenk::test::ProgressRecorder;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::SshServer;
using plenk::test::TempDir;
using plenk::test::WriteFile;
using plenk::test::WriteRandomFile;

namespace {

const std::string kPassPhrase = "video pass phrase";

class AcceleratedDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the server the rest of the set-up is left out, and the test body does not run
        // either.
        if (!SshServer::CanRun()) GTEST_SKIP() << "needs root and sshd";
        server = std::make_unique<SshServer>(kPassPhrase);
        std::filesystem::create_directories(home / "data/config");
        WriteFile(home / "data/config/known_hosts", server->knownHostsLine());
        std::filesystem::create_directories(server->root() + "/Video");
        std::filesystem::create_directories(server->root() + "/Audio");

        // The accelerated route is taken just with this permission; one of the route cases below
        // clears it and lands on the socket server.
        settings.has_permission_83 = 1;
        settings.aspera_download_host = server->hostText();
        settings.aspera_download_user = server->user();
        // The key is given as its text here. A route case below gives the path of the key file
        // instead, and both forms have to work.
        settings.aspera_download_key_identity = ReadFile(server->userKeyPath());
        settings.aspera_download_key_passphrase = kPassPhrase;
        settings.downloadAccelSpeed = 0;

        options = DefaultAcceleratedOptions(home.path());
        options.userKnownHostsFile.clear();  // the test's own host keys only
        options.connectTimeout = std::chrono::milliseconds(5000);
        options.stallTimeout = std::chrono::milliseconds(5000);
        options.progressInterval = std::chrono::milliseconds(20);

        connection.protocol = "http";
        connection.host = "svc.test";
        settings.agent_token = "TOKEN-1234";
        timings.reconnectPause = std::chrono::milliseconds(10);
        Remake();
    }

    // The route object takes the session and options when it is made.
    void Remake()
    {
        accelerated = std::make_unique<AcceleratedDownload>(TakeTransferSession(settings, connection), cancel, options,
                                                            &progress);
    }

    // One delivery of random bytes whose file both servers hold.
    DownloadItem Deliver(const std::string& name, std::int64_t size, int metaTypeId)
    {
        // The folder has to agree with the one the route asks for: kinds 1 and 15 lie under Audio,
        // and the other kinds used here under Video.
        std::string folder = (metaTypeId == 1 || metaTypeId == 15) ? "/Audio/" : "/Video/";
        WriteRandomFile(data / name, size);
        RunCommand("cp '" + (data / name) + "' '" + server->root() + folder + name + "'");
        return Delivery(name, size, metaTypeId);
    }

    // The item of a file both servers hold.
    DownloadItem Delivery(const std::string& name, std::int64_t size, int metaTypeId)
    {
        DownloadItem item;
        item.MetaTypeID = metaTypeId;
        item.server_file_name = name;
        item.temporary_path = work / (name + ".tmp");
        item.ManagerDownloadHost = "127.0.0.1";
        item.ManagerDownloadPort = std::to_string(service.downloadPort());
        item.FileSize = static_cast<double>(size);
        return item;
    }

    // The session is taken anew from the settings as they stand now, while the accelerated route
    // keeps the one from the last Remake. The progress recorder is handed to the accelerated route
    // alone, so what it holds does not include the socket route's share.
    TransferResult Transfer(DownloadItem& item, std::string* receivedMd5 = nullptr)
    {
        TransferSession session = TakeTransferSession(settings, connection);
        SocketDownload socket(session, cancel, nullptr, timings);
        return TransferDelivery(item, session, {accelerated.get(), nullptr, &socket}, cancel, receivedMd5);
    }

    // The service's request list grows over the whole test, so a test with several cases compares
    // the counts before and after each one.
    std::size_t SocketRequests() { return service.requestsOf("socket-download").size(); }

    std::unique_ptr<SshServer> server;
    TempDir home, data, work;
    // Members are made in the order they are declared, so data has to stand above the service that
    // is given its path.
    LocalService service{data.path()};
    AgentSettings settings;
    ConnectionSettings connection;
    AcceleratedDownloadOptions options;
    TransferTimings timings;
    CancelToken cancel;
    ProgressRecorder progress;
    // Declared last and so destroyed first, while the cancel token and the progress recorder it
    // was given still exist.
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
    // seek_bytes makes the offset count in bytes instead of 1 MiB blocks, and notrunc keeps the
    // rest of the file. The second and third blocks start 3 and 7 bytes past a whole MiB. The last
    // starts at 499 MiB and ends exactly at 500 MiB, so the size does not change.
    for (long offset : {0L, 104857603L, 262144007L, 523239424L})
        RunCommand("dd if=/dev/urandom of='" + remote + "' bs=1M count=1 seek=" + std::to_string(offset) +
                   " oflag=seek_bytes conv=notrunc status=none");
    ASSERT_EQ(std::filesystem::file_size(remote), 500u << 20);

    // The item names no socket server and the file is not in the service's folder, so the
    // accelerated route is the one that can deliver it.
    DownloadItem item;
    item.MetaTypeID = 16;
    item.server_file_name = name;
    item.temporary_path = work / "feature.tmp";
    item.FileSize = 500 << 20;
    ASSERT_EQ(Transfer(item), TransferResult::Done);
    EXPECT_EQ(Md5sum(item.temporary_path), Md5sum(remote));
    EXPECT_EQ(SocketRequests(), 0u);

    ASSERT_GE(progress.percents.size(), 2u);
    // Sorted allows the same percentage twice in a row, but no step back.
    EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
    EXPECT_EQ(progress.percents.back(), 100);
    EXPECT_EQ(accelerated->status().percent, 0) << "reset after the job";
    EXPECT_EQ(accelerated->status().result, TransferResult::Done);
}

TEST_F(AcceleratedDownloadTest, EncryptedVideoIsHashedAndDecryptedAsItArrives)
{
    WriteRandomFile(work / "plain.mov", (6 << 20) + 123);
    const std::int64_t cutAt = 2 << 20;
    const char* const kWrongPhrase = "another phrase";
    struct Case {
        const char* name;
        const char* passPhrase;
        // These bytes must not survive: left in front of or between the received ones, they would
        // change the MD5 sum.
        std::string heldBefore;  // what an earlier attempt left in the temporary file
        bool cut;                // the transfer host's file ends early: the socket server gives the rest
    };
    const std::vector<Case> cases = {
        {"fresh", "phrase", "", false},
        {"over a part an earlier attempt left", "phrase", std::string(300000, 'x'), false},
        {"cut mid-way, resumed from the socket server", "phrase", "", true},
        {"wrong pass phrase", kWrongPhrase, "", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a name of its own, so nothing an earlier case left can be taken for its
        // result.
        const std::string name = "clip" + std::to_string(++n) + ".mov.plenk";
        const std::string remote = server->root() + "/Video/" + name;
        EncryptWhereAWrongPhraseFailsPadding(work / "plain.mov", data / name, "phrase", kWrongPhrase);
        RunCommand("cp '" + (data / name) + "' '" + remote + "'");
        DownloadItem item = Delivery(name, static_cast<std::int64_t>(std::filesystem::file_size(data / name)), 16);
        item.temporary_path = work / (name + "_" + std::to_string(n));
        item.extension = ".mov";
        const std::string plainPath = DecryptedAlongPath(item);
        if (!c.heldBefore.empty()) WriteFile(item.temporary_path, c.heldBefore);
        settings.decrypt_pass_phrase = c.passPhrase;
        settings.downloadAccelSpeed = c.cut ? 8000 : 0;  // kbit/s: 1 MB/s, so the cut lands mid-transfer
        Remake();

        // Lets the helper thread leave its loop when the transfer ends before 1 MiB has been
        // written; otherwise the join could wait for ever.
        std::atomic<bool> ended{false};
        std::thread host([&] {
            if (!c.cut) return;
            // At 1 MB/s the first MiB is there after about a second. The file is then cut at 2
            // MiB, about a second ahead of the transfer, so the accelerated route runs out of data
            // in the middle of the job.
            while (accelerated->status().bytes_written < (1u << 20) && !ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::filesystem::resize_file(remote, cutAt);
        });
        const std::size_t before = SocketRequests();
        std::string receivedMd5;
        // The transfer counts as done even with the wrong pass phrase: decrypting along the way is
        // an extra, and the received bytes alone decide the result.
        EXPECT_EQ(Transfer(item, &receivedMd5), TransferResult::Done);
        ended = true;
        host.join();
        EXPECT_EQ(Md5sum(item.temporary_path), Md5sum(data / name)) << "the received bytes are kept";
        EXPECT_EQ(receivedMd5, Md5sum(data / name));
        EXPECT_EQ(SocketRequests() - before, c.cut ? 1u : 0u);
        if (c.cut) {
            // The socket route goes on where the other one ended instead of starting over. The
            // offset travels as a number with six decimals, here "2097152.000000".
            EXPECT_EQ(service.requestsOf("socket-download").back()["fields"]["fileOffset"],
                      std::to_string(cutAt) + ".000000");
        }
        if (std::string(c.passPhrase) == "phrase") {
            ASSERT_TRUE(std::filesystem::exists(plainPath));
            EXPECT_EQ(Md5sum(plainPath), Md5sum(work / "plain.mov"));
        } else {
            EXPECT_FALSE(std::filesystem::exists(plainPath)) << "the processing keeps the encrypted file";
        }
    }
}

TEST_F(AcceleratedDownloadTest, RouteChoiceAndFallBackToTheSocketServer)
{
    WriteFile(work / "empty_hosts", "");
    // Each case changes the settings, the options or the remote files. An expected count of 0
    // means that the accelerated route delivered, and 1 that the socket server did.
    struct Case {
        const char* name;
        int metaTypeId;
        std::function<void(AgentSettings&, AcceleratedDownloadOptions&)> change;
        std::size_t socketRequests;
    };
    // Declared ahead of the cases because one of them captures it by reference. It is read when
    // that case runs, after the loop has counted up, so it names the file of the current case.
    int n = 0;
    const std::vector<Case> cases = {
        {"order video, key text", 16, [](auto&, auto&) {}, 0},
        {"release video, key file", 1642,
         [&](auto& s, auto&) { s.aspera_download_key_identity = server->userKeyPath(); }, 0},
        {"wrong pass phrase", 1642, [](auto& s, auto&) { s.aspera_download_key_passphrase = "guess"; }, 1},
        {"unknown host key", 16, [&](auto&, auto& o) { o.knownHostsFile = work / "empty_hosts"; }, 1},
        {"host down", 16,
         [](auto& s, auto&) {
             // Nothing listens on this port, so the connection is refused.
             s.aspera_download_host = "127.0.0.1:" + std::to_string(plenk::test::FreeLoopbackPort());
         },
         1},
        {"file missing on the transfer host", 16,
         [&](auto&, auto&) { std::filesystem::remove_all(server->root() + "/Video"); }, 1},
        {"file on the transfer host larger than listed", 16,
         [&](auto&, auto&) {
             // The remote file grows to 2,000,103 bytes while the item lists 2,000,003. The longer
             // file must not be accepted, and the socket server still holds the right one.
             RunCommand("head -c 100 /dev/urandom >> '" + server->root() + "/Video/clip" + std::to_string(n) +
                        ".mp4'");
         },
         1},
        {"release audio never goes accelerated", 1, [](auto&, auto&) {}, 1},
        {"video without the permission", 16, [](auto& s, auto&) { s.has_permission_83 = 0; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case removes this folder, and Deliver copies into it.
        std::filesystem::create_directories(server->root() + "/Video");
        // The file is delivered before the case's change is applied, since some changes delete or
        // lengthen the remote copy.
        DownloadItem item = Deliver("clip" + std::to_string(++n) + ".mp4", 2'000'003, c.metaTypeId);
        AgentSettings saved = settings;
        AcceleratedDownloadOptions savedOptions = options;
        c.change(settings, options);
        Remake();
        std::size_t before = SocketRequests();
        EXPECT_EQ(Transfer(item), TransferResult::Done);
        EXPECT_EQ(Md5sum(item.temporary_path), Md5sum(data / item.server_file_name));
        EXPECT_EQ(SocketRequests() - before, c.socketRequests);
        if (c.socketRequests) {
            // The socket route starts from what the failed route left: nothing.
            EXPECT_EQ(service.requestsOf("socket-download").back()["fields"]["fileOffset"], "0.000000");
        }
        // Puts back what the case changed, so that the next one starts from working settings.
        settings = saved;
        options = savedOptions;
    }
}

TEST_F(AcceleratedDownloadTest, CancelEndsTheJobWithoutFallBackAndTheNextJobRuns)
{
    // 8 MiB at 1 MB/s would take about 8.4 seconds, so ending within the 6 seconds allowed below
    // shows that the transfer was cut short.
    DownloadItem first = Deliver("cancel.mp4", 8 << 20, 16);
    settings.downloadAccelSpeed = 8000;  // kbit/s: 1 MB/s, so the cancel lands mid-transfer
    Remake();
    std::atomic<bool> ended{false};
    // Waits for the first visible progress, so that the cancel meets a transfer under way. The
    // flag keeps the thread from looping on if the transfer ends without any.
    std::thread user([&] {
        while (accelerated->status().percent == 0 && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel.Request();  // what the window's Cancel sets
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Transfer(first), TransferResult::Cancelled);
    ended = true;
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(SocketRequests(), 0u) << "a cancelled transfer does not fall back";

    // A cancel confirmed while nothing runs is forgotten: the next job runs whole.
    settings.downloadAccelSpeed = 0;
    Remake();
    cancel.Request();
    DownloadItem second = Deliver("next.mp4", 3 << 20, 16);
    EXPECT_EQ(Transfer(second), TransferResult::Done);
    EXPECT_EQ(Md5sum(second.temporary_path), Md5sum(data / "next.mp4"));
    EXPECT_EQ(SocketRequests(), 0u);
}

TEST_F(AcceleratedDownloadTest, TargetRateCapsTheTransfer)
{
    const std::int64_t size = 800'000;
    const double cap = 256'000;
    DownloadItem item = Deliver("capped.mp4", size, 16);
    settings.downloadAccelSpeed = 2048;  // kbit/s = 256,000 bytes/s
    Remake();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Transfer(item), TransferResult::Done);
    // The time includes connecting and finishing, which can only lower the average. That suits the
    // upper limit but would be unfair to the lower one, so the latter uses the recorded timeline.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Never faster than the cap allows, over the whole job ...
    EXPECT_LE(size / seconds, cap * 1.1) << "800 kB at 256 kB/s takes about 3.1 s, took " << seconds;
    // ... and not slower than it while the data flows.
    double rate = progress.timeline.BytesPerSecond(size);
    // With the 10 per cent margin the rate has to lie between 230,400 and 281,600 bytes a second.
    EXPECT_GE(rate, cap * 0.9);
    EXPECT_LE(rate, cap * 1.1);
    EXPECT_EQ(Md5sum(item.temporary_path), Md5sum(data / "capped.mp4"));
}

TEST_F(AcceleratedDownloadTest, SilentJobIsGivenUpAfterTheTimeOut)
{
    // A peer that takes the connection and never answers; the transfer's own
    // stall time-out is long, so only the worker's wait can end it.
    plenk::test::SilentServer peer;
    settings.aspera_download_host = "127.0.0.1:" + std::to_string(peer.port());
    options.stallTimeout = std::chrono::seconds(60);
    // The connect time-out is still 5 seconds and the stall time-out 60, so finishing below 5
    // seconds, with the socket transfer included, needs this shorter limit to take effect.
    options.jobTimeout = std::chrono::milliseconds(500);
    Remake();

    DownloadItem item = Deliver("silent.mp4", 1000, 16);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Transfer(item), TransferResult::Done) << "falls back to the socket route";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(SocketRequests(), 1u);
}

TEST(AsperaRemotePathTest, FolderByMediaKind)
{
    EXPECT_EQ(AsperaRemotePath(1, "a.wav"), "/Audio/a.wav");
    EXPECT_EQ(AsperaRemotePath(15, "a.wav"), "/Audio/a.wav");
    EXPECT_EQ(AsperaRemotePath(1642, "v.mp4"), "/Video/v.mp4");
    EXPECT_EQ(AsperaRemotePath(16, "v.mp4"), "/Video/v.mp4");
    // A kind that is neither audio nor video has no folder on the transfer host, which the empty
    // path expresses.
    EXPECT_EQ(AsperaRemotePath(2432, "i.jpg"), "");
}

// A job that fails at once (nothing listens) reports under its own id: the
// id is set before the job's thread can send its first notice.
TEST(AcceleratedJobIdTest, FastFailureLogsTheJobsOwnId)
{
    // Stands outside the fixture because no SSH server is needed: the connection is meant to fail,
    // so this also runs without root.
    TempDir home;
    AgentSettings settings;
    settings.has_permission_83 = 1;
    settings.aspera_download_host = "127.0.0.1:" + std::to_string(plenk::test::FreeLoopbackPort());
    settings.aspera_download_user = "nobody";
    CancelToken cancel;
    TransferFile file;
    file.metaTypeId = 16;
    file.serverFileName = "v.mp4";
    file.localPath = home / "v.tmp";
    // A notice sent before the id is set would show up just now and then, so the job is repeated
    // 20 times.
    for (int round = 0; round < 20; ++round) {
        // A new capture for each round, so that a line from an earlier job cannot satisfy the
        // search.
        plenk::test::LogCapture log;
        AcceleratedDownload route(TakeTransferSession(settings, {}), cancel, DefaultAcceleratedOptions(home.path()),
                                  nullptr);
        ASSERT_EQ(route.Transfer(file), TransferResult::Failed);
        ASSERT_FALSE(route.jobId().empty());
        EXPECT_NE(log.all().find("accelerated job " + route.jobId() + " failed"), std::string::npos) << log.all();
    }
}
