// What the four routes of the upload transfer window share, each case run on
// every route against the local service: a listed file that is no longer
// what was listed, a worker that ends early, a cancel followed by a second
// upload, a failure followed by a cancel; and a cancel while a connection is
// being made, while the service holds a web call or its answer, and while a
// send is blocked; and a cancel while the service leaves what the cancel
// waits for unanswered.
#include "core/http/HttpComm.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingsFile.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/ServerProcess.h"
#include "tests/upload/transfer/CommitLedger.h"
#include "tests/upload/transfer/UploadFixture.h"
#include "upload/transfer/AwardFolder.h"
#include "upload/transfer/AwardUploadThread.h"
#include "upload/transfer/ChunkedUploadThread.h"
#include "upload/transfer/RowStates.h"
#include "upload/transfer/SocketUploadThread.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

enum class Route { Chunked, Socket, Zeph, Holven };

struct RouteInfo {
    Route route;
    const char* name;
    UploadPath path;
    const char* commitOperation;  // the file commit, as the local service records it
    int failed;                   // a failed file's result
    int cancelled;                // a cancelled file's result
};

const RouteInfo kRoutes[] = {
    {Route::Chunked, "chunked", UploadPath::Chunked, "CommitUploadNew", kFileResultFailed, kFileResultCancelled},
    {Route::Socket, "socket", UploadPath::Socket, "commitAsset", kSocketResultFailed, kSocketResultCancelled},
    {Route::Zeph, "ZEPH", UploadPath::Zeph, "CommitUploadZeph", kFileResultFailed, kFileResultCancelled},
    {Route::Holven, "HOLVEN", UploadPath::Holven, "CommitUploadHolven", kFileResultFailed, kFileResultCancelled},
};

class UploadRoutesTest : public UploadTest {
protected:
    void SetUp() override
    {
        UploadTest::SetUp();
        ASSERT_TRUE(EnsureHomeLayout(home.path()));
        ASSERT_TRUE(WriteConfigValue(home.path(), "plenk_award_upload_path", award.path()));
    }

    // A fresh service record and the settings of `route`.
    void Use(const RouteInfo& route)
    {
        service.reset();
        log.clear();
        // Each run places its files under the same names.
        for (const auto& entry : std::filesystem::directory_iterator(award.path())) std::filesystem::remove(entry);
        settings.is_zeph = route.route == Route::Zeph;
        settings.is_holven = route.route == Route::Holven;
        const bool award = settings.is_zeph || settings.is_holven;
        if (route.route == Route::Chunked)
            UseProxyPassword("s3cret");
        else
            ConnectToLocalService(service);  // no proxy
        settings.upload_socket_host = settings.upload_nonprocess_socket_host = "127.0.0.1";
        settings.upload_socket_port = std::to_string(award ? service.awardPort() : service.uploadPort());
        settings.upload_nonprocess_socket_port = std::to_string(service.awardNonProcessPort());
        settings.contact_info_xml_upload = "<name>Uploader</name>";
    }

    static UploadWorkers Workers(std::chrono::milliseconds connect = std::chrono::seconds(10),
                                 std::chrono::milliseconds receive = std::chrono::seconds(10))
    {
        SocketUploadTimings socket{connect, receive, std::chrono::milliseconds(50)};
        AwardSocketTimings award;
        award.connect = connect;
        award.receive = receive;
        award.restartPause = std::chrono::milliseconds(50);
        UploadWorkers workers;
        workers.chunked = ChunkedUploadThread;
        workers.socket = [socket](UploadProgress& p) { SocketUploadThread(p, socket); };
        workers.zeph = [award](UploadProgress& p) { ZephUploadThread(p, award); };
        workers.holven = [award](UploadProgress& p) { HolvenUploadThread(p, award); };
        workers.holvenStart = HolvenStartRefusal;
        return workers;
    }

    int Run(const RouteInfo& route, const std::function<void(UploadProgress&)>& whileRunning = {},
            UploadWorkers workers = Workers())
    {
        return RunUpload(std::move(workers), route.path, false, whileRunning, 1200);
    }

    std::size_t Commits(const RouteInfo& route) const
    {
        if (route.route != Route::Socket) return service.requestsOf(route.commitOperation).size();
        std::size_t commits = 0;
        for (const auto& request : service.requestsOf("socket-upload")) commits += request["kind"] == "commitAsset";
        return commits;
    }

    // Every file slowed down, so that a cancel lands while the second one runs.
    void SlowEveryFile(const RouteInfo& route)
    {
        if (route.route == Route::Socket)
            service.setSocketUploadFaults({{"stall", 0.3}});
        else
            service.setReply("SaveAssetMetaData", "<Success>true</Success>", 200, true, 0, 0.5);
    }

    // What the page sends again after the window: every file not committed,
    // but for those whose commit went unanswered, which the page asks about
    // first (here the user says No).
    void KeepUncommitted()
    {
        auto kept = std::make_unique<TransferFileArrays>();
        int count = 0;
        for (int i = 0; i < fileCount; ++i) {
            const int result = progress->FileUploadResults()[i];
            if (IsCommittedResult(result) || IsUnconfirmedResult(result)) continue;
            kept->FilePaths[count] = arrays->FilePaths[i];
            kept->FileTitles[count] = arrays->FileTitles[i];
            kept->FileArtists[count] = arrays->FileArtists[i];
            kept->FileFormats[count] = arrays->FileFormats[i];
            kept->FileMetaTypeIds[count] = arrays->FileMetaTypeIds[i];
            kept->FileSizes[count] = arrays->FileSizes[i];
            ++count;
        }
        arrays = std::move(kept);
        fileCount = count;
    }

    // Files "<route>-<n>.wav" of `size` bytes, listed as they are now.
    void AddFiles(const RouteInfo& route, int count, long long size = 70000)
    {
        fileCount = 0;
        for (int n = 0; n < count; ++n) AddFile(std::string(route.name) + "-" + std::to_string(n) + ".wav", size);
    }

    // Runs `route`'s upload, cancelling once `when` holds, with a hang guard
    // of 1,200 ticks of 50 ms against a 90 s receive time-out; prints how
    // long after the cancel the window ended.
    int RunCancellingWhen(const RouteInfo& route, const std::string& name,
                          const std::function<bool(UploadProgress&)>& when)
    {
        std::chrono::steady_clock::time_point cancelledAt{};
        const int result = RunUpload(
            Workers(std::chrono::seconds(10), std::chrono::seconds(90)), route.path, false,
            [&](UploadProgress& p) {
                if (p.CancelRequested() || !when(p)) return;
                p.OnCancelUploads();
                cancelledAt = std::chrono::steady_clock::now();
            },
            1200);
        std::cout << "[ measured ] " << name << ": the window ended "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelledAt).count()
                  << " s after the cancel\n";
        return result;
    }

    TempDir award;
};

// A FIFO or a link to /dev/zero in place of a listed file, or a file that
// grew since it was listed, is never waited for nor read without end: that
// file fails with its own row text and a log line, the next file uploads.
TEST_F(UploadRoutesTest, AFileThatIsNoLongerWhatWasListedFailsAndTheUploadGoesOn)
{
    struct Change {
        const char* name;
        std::function<void(const std::string&)> apply;
        const char* logLine;
    };
    const Change changes[] = {
        {"FIFO",
         [](const std::string& path) {
             std::filesystem::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         "is no longer a regular file"},
        {"link to /dev/zero",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink("/dev/zero", path);
         },
         "is no longer a regular file"},
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << 'x'; },
         "bytes, not the 70000 it had when it was listed"},
    };
    for (const RouteInfo& route : kRoutes) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(route.name) + ", " + change.name);
            Use(route);
            AddFiles(route, 2);
            change.apply(arrays->FilePaths[0]);
            const int result = Run(route);
            EXPECT_EQ(result, route.route == Route::Holven ? kUploadSomeFailedRelease : kUploadSomeFailed);
            EXPECT_EQ(progress->FileUploadResults()[0], route.failed);
            EXPECT_EQ(progress->FileUploadResults()[1], kFileResultUploaded);
            EXPECT_EQ(view->rowTexts[0], kFileChangedRowText);
            EXPECT_TRUE(log.contains(change.logLine)) << log.all();
            EXPECT_EQ(Commits(route), 1u);
            std::filesystem::remove(arrays->FilePaths[0]);
        }
    }
}

// A worker that ends before its files did (it threw, or the route has none)
// never leaves a file counted as uploaded: the window fails them.
TEST_F(UploadRoutesTest, FilesAWorkerLeftWithoutAResultFail)
{
    for (const RouteInfo& route : kRoutes) {
        for (bool throws : {true, false}) {
            SCOPED_TRACE(std::string(route.name) + (throws ? " throws" : " has no worker"));
            Use(route);
            AddFiles(route, 2);
            UploadWorker worker;
            if (throws)
                worker = [](UploadProgress& p) {
                    p.SetCurrentFile(0);
                    throw std::runtime_error("the first file could not be read");
                };
            UploadWorkers workers = Workers();
            (route.route == Route::Chunked  ? workers.chunked
             : route.route == Route::Socket ? workers.socket
             : route.route == Route::Zeph   ? workers.zeph
                                            : workers.holven) = worker;
            EXPECT_EQ(Run(route, {}, std::move(workers)),
                      route.route == Route::Holven ? kUploadAllFailedRelease : kUploadSomeFailed);
            EXPECT_EQ(progress->FileUploadResults()[0], route.failed);
            EXPECT_EQ(progress->FileUploadResults()[1], route.failed);
            EXPECT_EQ(view->rowTexts[1], "Failed");
        }
    }
}

// Cancel while the second of three files runs, then upload what the page
// keeps listed: every file is committed exactly once.
TEST_F(UploadRoutesTest, ACancelledUploadUploadedAgainCommitsEveryFileOnce)
{
    for (const RouteInfo& route : kRoutes) {
        SCOPED_TRACE(route.name);
        Use(route);
        AddFiles(route, 3);
        SlowEveryFile(route);
        const int first = Run(route, [](UploadProgress& p) {
            if (p.CurrentFile() == 1 && !p.CancelRequested()) p.OnCancelUploads();
        });
        EXPECT_EQ(first, kUploadCancelled);
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
        EXPECT_EQ(progress->FileUploadResults()[1], route.cancelled);
        EXPECT_EQ(progress->FileUploadResults()[2], route.cancelled);
        EXPECT_EQ(Commits(route), 1u);

        KeepUncommitted();
        ASSERT_EQ(fileCount, 2);
        Run(route);
        EXPECT_EQ(Commits(route), 3u);
    }
}

// A file that failed before the user cancelled is reported as failed, not
// hidden behind the cancel.
TEST_F(UploadRoutesTest, AFailureBeforeACancelIsReported)
{
    for (const RouteInfo& route : kRoutes) {
        SCOPED_TRACE(route.name);
        Use(route);
        AddFiles(route, 3);
        std::filesystem::remove(arrays->FilePaths[0]);
        SlowEveryFile(route);
        const int result = Run(route, [](UploadProgress& p) {
            if (p.CurrentFile() == 1 && !p.CancelRequested()) p.OnCancelUploads();
        });
        EXPECT_EQ(result, route.route == Route::Holven ? kUploadSomeFailedRelease : kUploadSomeFailed);
        EXPECT_EQ(progress->FileUploadResults()[0], route.failed);
        EXPECT_EQ(progress->FileUploadResults()[2], route.cancelled);
    }
}

// A cancel while a route's connection is still being made (the chunked
// route's to its proxy) ends the file as cancelled at once, neither after
// the connect time-out nor as a failure; the socket route tells its server
// of an upload it opened, and nothing that never reached the service is
// aborted.
TEST_F(UploadRoutesTest, ACancelEndsAConnectionAttemptUnderWay)
{
    UnansweredPort unanswered;
    struct Case {
        const char* name;
        const RouteInfo& route;
        bool dataConnection;  // the one the service names for the bytes, else the first one
        std::size_t cancelRequests;
    };
    const Case cases[] = {
        {"chunked, proxy", kRoutes[0], false, 0},
        {"socket, message connection", kRoutes[1], false, 0},
        {"socket, data connection", kRoutes[1], true, 1},
        {"ZEPH", kRoutes[2], false, 0},
        {"HOLVEN", kRoutes[3], false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.route);
        AddFiles(c.route, 1);
        arrays->FileFormats[0] = "PDF";  // the award routes send only documents over their socket
        if (c.route.route == Route::Chunked) {
            ConnectionSettings connection = GetConnectionSettings();
            connection.proxy_port = std::to_string(unanswered.port());
            SetConnectionSettings(connection);
        } else if (c.dataConnection) {
            service.setSocketUploadFaults({{"data_port", unanswered.port()}});
        } else {
            settings.upload_socket_port = settings.upload_nonprocess_socket_port = std::to_string(unanswered.port());
        }
        bool underWay = false;
        const auto cancelWhenUnderWay = [&](UploadProgress& p) {
            if (p.CancelRequested() || unanswered.AttemptsUnderWay() != 1) return;
            underWay = true;
            p.OnCancelUploads();
        };
        // 600 ticks of 50 ms: the window must end within 30 s, against a 90 s connect time-out.
        EXPECT_EQ(RunUpload(Workers(std::chrono::seconds(90)), c.route.path, false, cancelWhenUnderWay, 600),
                  kUploadCancelled);
        EXPECT_TRUE(underWay) << "no connection attempt was seen";
        EXPECT_EQ(progress->FileUploadResults()[0], c.route.cancelled);
        EXPECT_EQ(unanswered.AttemptsUnderWay(), 0);
        EXPECT_FALSE(log.contains("Unable to connect")) << log.all();
        std::size_t cancels = 0;
        for (const auto& request : service.requestsOf("socket-upload")) cancels += request["kind"] == "cancelUpload";
        EXPECT_EQ(cancels, c.cancelRequests);
        if (c.route.route == Route::Chunked) {
            EXPECT_TRUE(service.requests().empty());
        }
    }
}

// A cancel while a file's commit is still connecting (the service has become
// unreachable just before it) cuts the connect: the window ends cancelled
// within seconds, not after the connect time-out, and the file is cancelled,
// not failed, for nothing of its commit went out.
TEST_F(UploadRoutesTest, ACancelCutsACommitStillConnecting)
{
    for (const RouteInfo& route : {kRoutes[0], kRoutes[2], kRoutes[3]}) {
        SCOPED_TRACE(route.name);
        UnansweredPort unanswered;
        Use(route);
        AddFiles(route, 1);
        // The service holds the answer of the call before the commit until it has gone away.
        const char* before = route.route == Route::Chunked ? "UploadAssetData" : "SaveAssetMetaData";
        service.holdReply(before, "<Success>true</Success>");
        bool gone = false, underWay = false;
        const auto cancelWhileTheCommitConnects = [&](UploadProgress& p) {
            if (!gone && !service.requestsOf(before).empty()) {
                ConnectionSettings connection = GetConnectionSettings();
                (route.route == Route::Chunked ? connection.proxy_port : connection.port) =
                    std::to_string(unanswered.port());
                SetConnectionSettings(connection);
                gone = true;
                service.releaseHeld(before);
            }
            if (p.CancelRequested() || unanswered.AttemptsUnderWay() != 1) return;
            underWay = true;
            p.OnCancelUploads();
        };
        // 300 ticks of 50 ms: the window must end within 15 s, against a 60 s connect time-out.
        EXPECT_EQ(RunUpload(Workers(), route.path, false, cancelWhileTheCommitConnects, 300), kUploadCancelled)
            << log.all();
        EXPECT_TRUE(underWay) << "the commit's connection attempt was not seen";
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultCancelled);
        EXPECT_EQ(Commits(route), 0u);
        EXPECT_FALSE(log.contains("Failed to Commit Upload")) << log.all();
    }
}

// A cancel while the service holds a web call of the upload cuts that call:
// the window ends cancelled at once, not when the call's answer or its
// time-out comes, and the file, which the service may have registered, is
// aborted.
TEST_F(UploadRoutesTest, ACancelCutsAWebCallTheServiceHolds)
{
    struct Case {
        const char* name;
        const RouteInfo& route;
        const char* held;
    };
    const Case cases[] = {
        {"chunked, registration", kRoutes[0], "SaveAssetMetaData"},
        {"chunked, chunk", kRoutes[0], "UploadAssetData"},
        {"ZEPH, registration", kRoutes[2], "SaveAssetMetaData"},
        {"HOLVEN, release metadata", kRoutes[3], "SaveReleaseMetaData"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.route);
        AddFiles(c.route, 2);
        service.setReply(c.held, "<Success>true</Success>", 200, true, 0, 60);
        const auto cancelWhenHeld = [&](UploadProgress& p) {
            if (!p.CancelRequested() && !service.requestsOf(c.held).empty()) p.OnCancelUploads();
        };
        // 300 ticks of 50 ms: the window must end within 15 s of a call held 60 s.
        EXPECT_EQ(RunUpload(Workers(), c.route.path, false, cancelWhenHeld, 300), kUploadCancelled) << log.all();
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultCancelled);
        EXPECT_EQ(progress->FileUploadResults()[1], kFileResultCancelled);
        EXPECT_EQ(service.requestsOf(c.held).size(), 1u);
        EXPECT_EQ(service.requestsOf("AbortUploadNew").size(), 1u);
        EXPECT_EQ(Commits(c.route), 0u);
    }
}

// A cancel while a socket route's server holds its answer ends the wait at
// once: the file is cancelled, the socket route's server told on a new
// connection.
TEST_F(UploadRoutesTest, ACancelEndsAWaitForTheServersAnswer)
{
    for (const RouteInfo& route : {kRoutes[1], kRoutes[2], kRoutes[3]}) {
        SCOPED_TRACE(route.name);
        Use(route);
        AddFiles(route, 1);
        arrays->FileFormats[0] = "PDF";
        const bool socket = route.route == Route::Socket;
        if (socket)
            service.setSocketUploadFaults({{"stall", {60}}});  // the first answer only
        else
            service.setAwardFaults({{"stall", 60}});
        const char* asked = socket ? "socket-upload" : "award_upload_request";
        const auto cancelWhenAsked = [&](UploadProgress& p) {
            if (!p.CancelRequested() && !service.requestsOf(asked).empty()) p.OnCancelUploads();
        };
        // 300 ticks of 50 ms: the window must end within 15 s, against a 90 s receive time-out.
        EXPECT_EQ(RunUpload(Workers(std::chrono::seconds(10), std::chrono::seconds(90)), route.path, false,
                            cancelWhenAsked, 300),
                  kUploadCancelled)
            << log.all();
        EXPECT_EQ(progress->FileUploadResults()[0], route.cancelled);
        std::size_t cancels = 0;
        for (const auto& request : service.requestsOf("socket-upload")) cancels += request["kind"] == "cancelUpload";
        EXPECT_EQ(cancels, socket ? 1u : 0u);
        EXPECT_EQ(Commits(route), 0u);
    }
}

// A cancel while a socket route's send is blocked, its server no longer
// taking the bytes, ends the window at once as cancelled: no waiting out the
// send time-out and no new connection.
TEST_F(UploadRoutesTest, ACancelEndsABlockedSend)
{
    for (const RouteInfo& route : {kRoutes[1], kRoutes[2], kRoutes[3]}) {
        SCOPED_TRACE(route.name);
        Use(route);
        AddFiles(route, 1, 32 << 20);  // beyond what the connection's buffers hold
        arrays->FileFormats[0] = "PDF";
        const bool socket = route.route == Route::Socket;
        const char* stopped = socket ? "socket-upload-reading-stopped" : "award_upload_reading_stopped";
        if (socket)
            service.setSocketUploadFaults({{"stop_reading", 120}});
        else
            service.setAwardFaults({{"stop_reading", 120}});
        std::chrono::steady_clock::time_point stoppedAt{};
        const auto cancelOnceBlocked = [&](UploadProgress& p) {
            if (p.CancelRequested() || service.requestsOf(stopped).empty()) return;
            if (stoppedAt == std::chrono::steady_clock::time_point{}) stoppedAt = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - stoppedAt > std::chrono::seconds(1)) p.OnCancelUploads();
        };
        // 400 ticks of 50 ms: the window must end within 20 s, against a 90 s send time-out.
        EXPECT_EQ(RunUpload(Workers(std::chrono::seconds(10), std::chrono::seconds(90)), route.path, false,
                            cancelOnceBlocked, 400),
                  kUploadCancelled)
            << log.all();
        EXPECT_EQ(progress->FileUploadResults()[0], route.cancelled);
        // One connection for the bytes: none started after the cancel.
        const std::size_t requests =
            socket ? service.requestsOf("socket-upload").size() : service.requestsOf("award_upload_request").size();
        EXPECT_EQ(requests, socket ? 2u : 1u);  // the socket route's uploadAsset and its cancelUpload
        EXPECT_EQ(Commits(route), 0u);
    }
}

// A cancel never waits for the answers to what it sends itself: with the
// service holding them far longer than the test waits, the window ends
// cancelled. The socket route's server is told once (no resend, no new
// connection for it), the web routes' file aborted once.
TEST_F(UploadRoutesTest, ACancelDoesNotWaitForTheAnswersToWhatItSends)
{
    constexpr double kHeld = 600;  // beyond the hang guard: ending at all shows the answer was not awaited
    struct Case {
        const char* name;
        const RouteInfo& route;
        const char* heldCall;  // the web call held until the cancel (socket: none)
        bool heldFromStart;    // socket: every answer held from the start, so the cancel cuts the first wait
    };
    const Case cases[] = {
        {"socket, while the bytes go out", kRoutes[1], nullptr, false},
        {"socket, while the first answer is awaited", kRoutes[1], nullptr, true},
        {"chunked, during a chunk", kRoutes[0], "UploadAssetData", false},
        {"ZEPH, during the registration", kRoutes[2], "SaveAssetMetaData", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.route);
        const bool socket = c.route.route == Route::Socket;
        AddFiles(c.route, 2, socket ? 32 << 20 : 70000);
        if (socket)
            service.setSocketUploadFaults({{"throttle", 200000}, {"stall", c.heldFromStart ? kHeld : 0}});
        else
            service.setReply(c.heldCall, "<Success>true</Success>", 200, true, 0, kHeld);
        service.setReply("AbortUploadNew", "<Success>true</Success>", 200, true, 0, kHeld);
        const auto ready = [&](UploadProgress&) {
            if (!socket) return !service.requestsOf(c.heldCall).empty();
            if (c.heldFromStart ? service.requestsOf("socket-upload").empty() : view->rowTexts[0] != "Uploading...")
                return false;
            service.setSocketUploadFaults({{"stall", kHeld}});  // from now on the server holds every answer
            return true;
        };
        EXPECT_EQ(RunCancellingWhen(c.route, c.name, ready), kUploadCancelled) << log.all();
        EXPECT_EQ(progress->FileUploadResults()[0], c.route.cancelled);
        EXPECT_EQ(progress->FileUploadResults()[1], c.route.cancelled);
        EXPECT_EQ(Commits(c.route), 0u);
        if (!socket) {
            const auto aborts = service.requestsOf("AbortUploadNew");
            EXPECT_EQ(aborts.size(), 1u);
            if (!aborts.empty()) {
                EXPECT_EQ(aborts[0]["form"]["uploadGuid"],
                          service.requestsOf("SaveAssetMetaData")[0]["form"]["assetToken"]);
            }
            EXPECT_TRUE(log.contains("was not answered before the cancel's wait ran out"));
            continue;
        }
        std::vector<nlohmann::json> cancels;
        for (const auto& request : service.requestsOf("socket-upload"))
            if (request["kind"] == "cancelUpload") cancels.push_back(request);
        EXPECT_EQ(cancels.size(), 1u);
        if (cancels.empty()) continue;
        const nlohmann::json opened = service.requestsOf("socket-upload")[0]["fields"];
        EXPECT_EQ(cancels[0]["fragment"], "<cancelUpload><agentToken>" + settings.agent_token +
                                              "</agentToken><uploadGUID>" + opened["uploadGUID"].get<std::string>() +
                                              "</uploadGUID><assetGUID>" + opened["assetGUID"].get<std::string>() +
                                              "</assetGUID><extension>.wav</extension></cancelUpload>");
        EXPECT_TRUE(log.contains("The server did not confirm the cancel of"));
    }
}

// A cancel while the service holds a file's commit past the cancel's short
// wait for answers: that commit, which the service keeps, is awaited, its row
// saying "Cancelling..."; its answer counts the file (committed, never
// cancelled nor aborted, its media id in the HOLVEN release commit), and the
// later file is cancelled without being sent.
TEST_F(UploadRoutesTest, ACancelAwaitsTheAnswerOfACommitOnItsWay)
{
    constexpr double kHeld = 6;  // past the cancel's short wait for answers
    for (const RouteInfo& route : kRoutes) {
        SCOPED_TRACE(route.name);
        Use(route);
        AddFiles(route, 2);
        const bool socket = route.route == Route::Socket;
        if (socket)
            service.setSocketUploadFaults({{"hold_commit", kHeld}});
        else
            service.setReply(route.commitOperation, "<Filename>held.wav</Filename><MediaID>7</MediaID>", 200, true, 1,
                             kHeld);
        EXPECT_EQ(RunCancellingWhen(route, route.name, [&](UploadProgress&) { return Commits(route) > 0; }),
                  kUploadCancelled)
            << log.all();
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
        EXPECT_EQ(progress->FileUploadResults()[1], route.cancelled);
        EXPECT_EQ(Commits(route), 1u);
        const auto& rows = view->rowHistory;
        const auto cancelling = std::find(rows.begin(), rows.end(), "row 0: Cancelling...");
        EXPECT_NE(cancelling, rows.end()) << "the row says that the cancel waits for the commit";
        EXPECT_NE(std::find(cancelling, rows.end(), "row 0: Uploaded"), rows.end());
        EXPECT_FALSE(log.contains("was not answered before the cancel's wait ran out"));
        std::size_t cancels = 0;
        for (const auto& request : service.requestsOf("socket-upload")) cancels += request["kind"] == "cancelUpload";
        EXPECT_EQ(cancels, 0u);
        EXPECT_TRUE(service.requestsOf("AbortUploadNew").empty());
        const auto releases = service.requestsOf("CommitRelease");
        if (route.route == Route::Holven) {
            ASSERT_EQ(releases.size(), 1u);
            EXPECT_EQ(releases[0]["form"]["mediaIDs"][0], "7");
        } else {
            EXPECT_TRUE(releases.empty());
        }
    }
}

// The HOLVEN release commit: refused, the window ends with -9; sent but never
// answered, it ends with -9 too, telling that the release may have been made.
TEST_F(UploadRoutesTest, AReleaseCommitWithoutAnAnswerIsToldApartFromARefusal)
{
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "refused");
        Use(kRoutes[3]);
        AddFiles(kRoutes[3], 1);
        if (dropped)
            service.dropReply("CommitRelease");
        else
            service.setReply("CommitRelease", "<Error><ErrorCode>NO</ErrorCode></Error>", 200, true, 1);
        EXPECT_EQ(Run(kRoutes[3]), kUploadReleaseNotCommitted) << log.all();
        EXPECT_EQ(progress->ReleaseCommitUnanswered(), dropped);
        EXPECT_EQ(service.requestsOf("CommitRelease").size(), 1u) << "sent once, never again";
    }
}

// For each route, the answer of every request of the upload in turn is held
// past the cancel's short wait and the user cancels while it is held; then
// what stays listed is uploaded again. Whatever request was held, each file
// ends committed exactly once, no committed asset is aborted, and on the
// HOLVEN route every committed media id is in its upload's release commit.
class UploadCancelSweepTest : public UploadRoutesTest, public ::testing::WithParamInterface<int> {};

TEST_P(UploadCancelSweepTest, ACancelWhileAnyAnswerIsHeldCommitsEachFileOnce)
{
    constexpr double kHeld = 5;  // past the cancel's short wait for answers
    const RouteInfo& route = kRoutes[GetParam()];
    bool heldOnce = false;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(route.name) + ", answer " + std::to_string(n) + " held");
        Use(route);
        fileCount = 0;
        // Sizes set the files apart where only their size is announced (socket).
        AddFile(std::string(route.name) + "-0.wav", 70000);
        AddFile(std::string(route.name) + "-1.wav", 70001);
        service.holdAnswer(n, kHeld);
        bool held = false;
        RunUpload(
            Workers(std::chrono::seconds(10), std::chrono::seconds(90)), route.path, true,
            [&](UploadProgress& p) {
                if (p.CancelRequested() || service.requestsOf("held").empty()) return;
                held = true;
                p.OnCancelUploads();
            },
            1200);
        if (!held) break;  // the upload made fewer than n requests
        heldOnce = true;
        KeepUncommitted();
        if (fileCount > 0) {
            EXPECT_NE(Run(route), 1) << "the second upload did not end";
        }
        const CommitLedger ledger(service.requests());
        EXPECT_EQ(ledger.Faults(route.route == Route::Holven), std::vector<std::string>{}) << log.all();
        EXPECT_EQ(ledger.CommitsPerFile().size(), 2u);
    }
    EXPECT_TRUE(heldOnce);
}

INSTANTIATE_TEST_SUITE_P(EveryRoute, UploadCancelSweepTest, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return kRoutes[info.param].name; });

// How the sweep below keeps an answer from the program.
struct Unanswered {
    const char* name;
    double heldSeconds;  // against a receive time-out of 1 s
    bool dropped;        // then the connection closes without the answer
    bool cancelled;      // the user cancels while it is held
};

const Unanswered kUnanswered[] = {
    {"PastTheReceiveTimeOut", 3, false, false},
    {"PastTheReceiveTimeOutWithACancel", 3, false, true},
    {"DroppedAfterTheRequestWasRead", 0, true, false},
    {"DroppedWithACancel", 0.5, true, true},
};

// For each route, the answer of every request of the upload in turn is kept
// from the program: held past the receive time-out, or its connection closed
// once the request was read, with and without a cancel while it is held;
// then what the page keeps listed is uploaded again, except what the page
// asks about first (the user says No). Whatever request went unanswered, no
// file is committed more than once, no committed asset is aborted, on HOLVEN
// every media id the program learnt is in its upload's release commit, every
// file the service committed is either counted uploaded or unconfirmed
// (which the page names and marks), never failed or cancelled, and an
// unconfirmed file stays where it was.
class UploadUnansweredSweepTest : public UploadRoutesTest, public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    void SetUp() override
    {
        UploadRoutesTest::SetUp();
        HttpComm::Timeouts timeouts = HttpComm::DefaultTimeouts();
        timeouts.receiveMs = 1000;
        HttpComm::SetDefaultTimeouts(timeouts);
    }
    void TearDown() override
    {
        HttpComm::SetDefaultTimeouts(kDefaultTimeouts);
        UploadRoutesTest::TearDown();
    }

    const HttpComm::Timeouts kDefaultTimeouts = HttpComm::DefaultTimeouts();
};

TEST_P(UploadUnansweredSweepTest, NoFileIsCommittedTwiceAndEveryUnansweredCommitIsTold)
{
    const RouteInfo& route = kRoutes[std::get<0>(GetParam())];
    const Unanswered& how = kUnanswered[std::get<1>(GetParam())];
    int unconfirmedSeen = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(route.name) + ", answer " + std::to_string(n) + " " + how.name);
        Use(route);
        fileCount = 0;
        // Sizes set the files apart where only their size is announced (socket).
        AddFile(std::string(route.name) + "-0.wav", 70000);
        AddFile(std::string(route.name) + "-1.wav", 70001);
        service.holdAnswer(n, how.heldSeconds, how.dropped);
        RunUpload(
            Workers(std::chrono::seconds(10), std::chrono::seconds(1)), route.path, true,
            [&](UploadProgress& p) {
                if (how.cancelled && !p.CancelRequested() && !service.requestsOf("held").empty()) p.OnCancelUploads();
            },
            1200);
        if (service.requestsOf("held").empty()) break;  // the upload made fewer than n requests
        const CommitLedger first(service.requests());
        int countedOrTold = 0;
        for (int i = 0; i < fileCount; ++i) {
            const int result = progress->FileUploadResults()[i];
            countedOrTold += IsCommittedResult(result) || IsUnconfirmedResult(result);
            unconfirmedSeen += IsUnconfirmedResult(result);
            // Without the service's name for it, an award file is not placed: it stays where it was.
            if (IsUnconfirmedResult(result)) {
                EXPECT_TRUE(std::filesystem::exists(arrays->FilePaths[i]));
            }
        }
        EXPECT_EQ(static_cast<std::size_t>(countedOrTold), first.CommitsPerFile().size()) << log.all();
        KeepUncommitted();
        if (fileCount > 0) {
            EXPECT_NE(Run(route), 1) << "the second upload did not end";
        }
        const CommitLedger ledger(service.requests());
        EXPECT_EQ(ledger.Faults(route.route == Route::Holven, true), std::vector<std::string>{}) << log.all();
        EXPECT_EQ(ledger.CommitsPerFile().size(), 2u) << log.all();
    }
    // Some request in turn was a commit, held or dropped.
    EXPECT_GT(unconfirmedSeen, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryRoute, UploadUnansweredSweepTest,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kRoutes[std::get<0>(info.param)].name) + "_" +
                                    kUnanswered[std::get<1>(info.param)].name;
                         });

}  // namespace
