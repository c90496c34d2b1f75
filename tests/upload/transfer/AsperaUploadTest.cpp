// The accelerated upload's controller against a real sshd and the local
// service, which checks each committed file where the sshd stored it.
#include "core/settings/ConnectionSettings.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServicesUpload.h"
#include "tests/support/ServerProcess.h"
#include "tests/upload/transfer/AsperaFixture.h"
#include "upload/transfer/AsperaStaging.h"
#include "upload/transfer/RowStates.h"
#include "upload/transfer/UploadProgressTexts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <utility>

using namespace plenk;
using namespace plenk::test;

namespace {

std::vector<std::string> FormValues(const nlohmann::json& requests, const std::string& key)
{
    std::vector<std::string> values;
    for (const auto& request : requests) values.push_back(request["form"][key][0].get<std::string>());
    return values;
}

std::vector<std::string> SortedTexts(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The values of requests sent side by side, in an order of their own.
std::vector<std::string> SortedFormValues(const nlohmann::json& requests, const std::string& key)
{
    return SortedTexts(FormValues(requests, key));
}

}  // namespace

TEST_F(AsperaUploadTest, ARefusedFileIsSkippedAndTheOthersArriveAndCommit)
{
    const std::string first = AddFile("First", 3000001);
    AddFile("Refused", 5000);
    const std::string third = AddFile("???", 700000);  // its standard Base64 is "Pz8/"
    RefuseAssets({arrays->FileAssetGuids[1]});
    const AsperaUploadJob job = OrdinaryJob(true);
    const std::string token = job.uploadToken;

    EXPECT_EQ(RunAspera(job), kUploadSomeFailedRelease);

    EXPECT_EQ(Md5sum(RemoteFile(token, 0)), Md5sum(first));
    EXPECT_EQ(Md5sum(RemoteFile(token, 2)), Md5sum(third));
    EXPECT_FALSE(std::filesystem::exists(server->root() + "/" + token + "/" + arrays->FileAssetGuids[1]));
    // Each file was committed once, under its own asset GUID.
    const auto commits = service->requestsOf("CommitUploadNew");
    EXPECT_EQ(FormValues(commits, "uploadGuid"),
              (std::vector<std::string>{arrays->FileAssetGuids[0], arrays->FileAssetGuids[2]}));
    EXPECT_EQ(FormValues(commits, "uploadToken"), (std::vector<std::string>{token, token}));
    const auto releases = service->requestsOf("CommitRelease");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0]["form"]["mediaIDs"][0], "5001,5002");
    EXPECT_EQ(service->requestsOf("SaveReleaseMetaData").size(), 1u);
    EXPECT_EQ(FormValues(service->requestsOf("SaveAssetMetaData"), "assetTotalChunks"),
              (std::vector<std::string>{"0", "0", "0"}));

    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultFailed);
    EXPECT_EQ(progress->FileUploadResults()[2], kFileResultUploaded);
    EXPECT_TRUE(StagedNames().empty()) << "committed copies are removed";
    EXPECT_EQ(view->EventsStartingWith("row 1:"), (std::vector<std::string>{"row 1: Queued", "row 1: Failed"}));
    EXPECT_EQ(view->balloons,
              (std::vector<std::string>{"Upload Compete:\nFirst\nLocal Band\n", "Upload Compete:\n???\nLocal Band\n"}));
    EXPECT_TRUE(
        log.contains("UploadSelectedMedia: ASPERA: Connecting to FASP Manager: Min connection Rate: 5000; "
                     "Max connection Rate: 0"));
    EXPECT_TRUE(log.contains("PLENK Upload: ASPERA: Upload of file " + token + "/" + arrays->FileAssetGuids[2] +
                             " completed."));
    EXPECT_FALSE(log.contains(kPassPhrase));
}

TEST_F(AsperaUploadTest, ProgressShowsOnBothBarsAndEachFileEndMovesTheOverallBar)
{
    settings.uploadAccelSpeed = 16000;  // 2 MB/s: several ticks per file
    for (const char* title : {"One", "Two", "Three"}) AddFile(title, 4 << 20);
    EXPECT_EQ(RunAspera(OrdinaryJob(false)), kUploadAllNoRelease);

    // The overall bar as each file ended.
    std::vector<std::string> atEnds;
    std::string lastOverall;
    for (const auto& event : view->events) {
        if (event.rfind("overall ", 0) == 0) lastOverall = event;
        if (event.find(": Uploaded") != std::string::npos) atEnds.push_back(lastOverall);
    }
    EXPECT_EQ(atEnds, (std::vector<std::string>{"overall 33 33% Complete", "overall 66 66% Complete",
                                                "overall 100 100% Complete"}));
    // While a file runs only percents 1 to 98 move the bars.
    for (const auto& event : view->EventsStartingWith("file "))
        EXPECT_TRUE(event == "file 0" || event == "file 100" ||
                    (std::stoi(event.substr(5)) >= 1 && std::stoi(event.substr(5)) <= 98))
            << event;
    EXPECT_FALSE(view->EventsStartingWith("Transfer Rate: ").empty());
    EXPECT_FALSE(view->EventsStartingWith("Estimated Time Remaining: ").empty());
    EXPECT_FALSE(view->EventsStartingWith("tray Uploading ").empty());
}

TEST_F(AsperaUploadTest, OneFileShowsTheSamePercentOnBothBars)
{
    settings.uploadAccelSpeed = 16000;
    AddFile("Single", 6 << 20);
    EXPECT_EQ(RunAspera(OrdinaryJob(false)), kUploadAllNoRelease);
    std::vector<std::string> shown;
    for (std::size_t i = 0; i + 1 < view->events.size(); ++i) {
        const std::string& event = view->events[i];
        if (event.rfind("file ", 0) != 0 || event == "file 0" || event == "file 100") continue;
        shown.push_back(event);
        const std::string percent = event.substr(5);
        EXPECT_EQ(view->events[i + 1], "overall " + percent + " " + percent + "% Complete");
    }
    EXPECT_GE(shown.size(), 2u) << "the transfer was seen under way";
}

TEST_F(AsperaUploadTest, TheReleaseMetadataCarriesTheTitleAsStoredInAReleaseElement)
{
    settings.is_advertising = 1;  // the release element is the same for every account
    AddFile("Song", 1000);
    AsperaUploadJob job = OrdinaryJob(true);
    job.releaseTitle = "Rock & <Roll> ]]>";

    RunAspera(job);

    const auto releases = service->requestsOf("SaveReleaseMetaData");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0]["form"]["releaseXml"][0], "<Release><Title>Rock &amp; &lt;Roll&gt; ]]&gt;</Title></Release>");
}

TEST_F(AsperaUploadTest, AnEmptyFileShowsUploadingUntilItsEnd)
{
    const std::string empty = AddFile("Silence", 0);
    EXPECT_EQ(RunAspera(OrdinaryJob(false)), kUploadAllNoRelease);
    EXPECT_EQ(Md5sum(RemoteFile(progress->UploadToken(), 0)), Md5sum(empty));
    EXPECT_EQ(view->EventsStartingWith("row 0:"), (std::vector<std::string>{"row 0: Queued", "row 0: Preparing...",
                                                                            "row 0: Uploading...", "row 0: Uploaded"}));
    for (const auto& event : view->EventsStartingWith("file ")) EXPECT_TRUE(event == "file 0" || event == "file 100");
}

TEST_F(AsperaUploadTest, ACancelDuringATransferCancelsThatFileAndEveryLaterOne)
{
    settings.uploadAccelSpeed = 4000;  // 500 KB/s
    for (const char* title : {"One", "Two", "Three"}) AddFile(title, 8 << 20);
    const AsperaUploadJob job = OrdinaryJob(true);
    bool asked = false;
    // The window's ticks go on while the job winds down: none waits for it.
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastCall{};
    Clock::duration longestGap{};
    const int result = RunAspera(job, [&](AsperaUploadProgress& running) {
        const auto now = Clock::now();
        if (asked) longestGap = std::max(longestGap, now - lastCall);
        lastCall = now;
        if (!asked && running.Status().percent >= 3) {
            asked = true;
            running.OnCancelUploads();
        }
    });
    EXPECT_EQ(result, kUploadCancelled);
    EXPECT_LT(longestGap, std::chrono::milliseconds(1000));
    const auto rowEvents = view->EventsStartingWith("row 0:");
    const auto cancelling = std::find(rowEvents.begin(), rowEvents.end(), "row 0: Cancelling...");
    ASSERT_NE(cancelling, rowEvents.end()) << "the window says that the cancel is under way";
    ASSERT_NE(cancelling + 1, rowEvents.end());
    EXPECT_EQ(*(cancelling + 1), "row 0: Cancelled");
    EXPECT_EQ(view->questions, (std::vector<std::string>{"Are you sure you want to cancel all uploads?"}));
    // The later files' aborts go out side by side: which arrives first is not told.
    EXPECT_EQ(SortedFormValues(service->requestsOf("AbortUploadNew"), "uploadGuid"),
              SortedTexts({arrays->FileAssetGuids[0], arrays->FileAssetGuids[1], arrays->FileAssetGuids[2]}));
    EXPECT_TRUE(service->requestsOf("CommitUploadNew").empty());
    EXPECT_TRUE(service->requestsOf("CommitRelease").empty()) << "no file was committed";
    EXPECT_LT(std::filesystem::file_size(RemoteFile(job.uploadToken, 0)), 8u << 20);
    for (int i : {1, 2})
        EXPECT_FALSE(std::filesystem::exists(server->root() + "/" + job.uploadToken + "/" + arrays->FileAssetGuids[i]));
    for (int i : {0, 1, 2}) EXPECT_EQ(progress->FileUploadResults()[i], kFileResultCancelled);
    // An aborted file is never resumed: its copy goes with the abort, and the
    // row is back at the user's file.
    EXPECT_TRUE(StagedNames().empty());
    EXPECT_TRUE(FindStagedUploads(home.path()).empty());
    EXPECT_EQ(progress->FilePaths()[0], arrays->FilePaths[0]);
    EXPECT_TRUE(log.contains("PLENK Upload: ASPERA: Upload of file " + job.uploadToken + "/" +
                             arrays->FileAssetGuids[0] + " canceled."));
}

// The service holds what a cancel waits for far longer than the test waits
// (its 120 s are a hang guard only): the window still ends cancelled.
class AsperaCancelWaitTest : public AsperaUploadTest {
protected:
    // Runs the files added, cancelling once `when` holds; prints how long
    // after the cancel the window ended.
    int RunCancellingWhen(const std::function<bool(AsperaUploadProgress&)>& when)
    {
        using Clock = std::chrono::steady_clock;
        Clock::time_point cancelledAt{};
        const int result = RunAspera(
            OrdinaryJob(true),
            [&](AsperaUploadProgress& running) {
                if (cancelledAt != Clock::time_point{} || !when(running)) return;
                running.OnCancelUploads();
                cancelledAt = Clock::now();
            },
            120);
        std::cout << "[ measured ] the window ended "
                  << std::chrono::duration<double>(Clock::now() - cancelledAt).count() << " s after the cancel\n";
        return result;
    }
};

// The aborts a cancel sends all go out and share one short wait for their
// answers; no staged copy is left to resume. The cancel comes at the first
// progress of the first file, whose transfer the pace holds for seconds
// after it: that file is the one the cancel reaches, however busy the machine.
TEST_F(AsperaCancelWaitTest, ACancelDoesNotWaitForTheAbortsAnswers)
{
    settings.uploadAccelSpeed = 4000;  // 500 KB/s: 8 s a file
    for (const char* title : {"One", "Two", "Three", "Four"}) AddFile(title, 4 << 20);
    service->setReply("AbortUploadNew", "<Success>true</Success>", 200, true, 0, 600);
    EXPECT_EQ(RunCancellingWhen([](AsperaUploadProgress& running) { return running.Status().bytesWritten > 0; }),
              kUploadCancelled);
    const auto rows = view->EventsStartingWith("row 0:");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "row 0: Cancelling..."), rows.end()) << "the cancel reached file 1";
    EXPECT_TRUE(service->requestsOf("CommitUploadNew").empty());
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(progress->FileUploadResults()[i], kFileResultCancelled);
    EXPECT_EQ(service->requestsOf("AbortUploadNew").size(), 4u);  // each went out
    EXPECT_TRUE(log.contains("was given up unanswered"));
    EXPECT_TRUE(StagedNames().empty());
    EXPECT_TRUE(FindStagedUploads(home.path()).empty());
}

// A cancel while the service holds a file's commit past the cancel's short
// wait: the commit, which the service keeps, is awaited with the row saying
// "Cancelling..."; its answer counts the file, whose media id goes into the
// release commit and whose asset is never aborted; only the later file is.
TEST_F(AsperaCancelWaitTest, ACancelAwaitsTheAnswerOfACommitOnItsWay)
{
    for (const char* title : {"Held", "Later"}) AddFile(title, 20000);
    service->setReply("CommitUploadNew", "<MediaID>5100</MediaID>", 200, true, 1, 6);
    EXPECT_EQ(RunCancellingWhen([&](AsperaUploadProgress&) { return !service->requestsOf("CommitUploadNew").empty(); }),
              kUploadCancelled);
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultCancelled);
    EXPECT_EQ(service->requestsOf("CommitUploadNew").size(), 1u);
    const auto releases = service->requestsOf("CommitRelease");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0]["form"]["mediaIDs"][0], "5100");
    EXPECT_EQ(FormValues(service->requestsOf("AbortUploadNew"), "uploadGuid"),
              std::vector<std::string>{arrays->FileAssetGuids[1]});
    const auto rows = view->EventsStartingWith("row 0:");
    const auto cancelling = std::find(rows.begin(), rows.end(), "row 0: Cancelling...");
    ASSERT_NE(cancelling, rows.end()) << "the row says that the cancel waits for the commit";
    EXPECT_NE(std::find(cancelling, rows.end(), "row 0: Uploaded"), rows.end());
    EXPECT_TRUE(StagedNames().empty());
}

// A host that never answers the connection: the cancel reaches the job while
// it connects, and the upload ends cancelled long before the connect time-out.
TEST_F(AsperaUploadTest, ACancelReachesTheJobWhileItConnects)
{
    UnansweredPort unanswered;
    settings.aspera_host = "127.0.0.1:" + std::to_string(unanswered.port());
    options.connectTimeout = std::chrono::seconds(120);
    AddFile("Waiting", 5000);
    AddFile("Later", 5000);
    const AsperaUploadJob job = OrdinaryJob(true);
    bool asked = false;
    const int result = RunAspera(
        job,
        [&](AsperaUploadProgress& running) {
            if (!asked && unanswered.AttemptsUnderWay() == 1) {
                asked = true;
                running.OnCancelUploads();
            }
        },
        30);
    ASSERT_TRUE(asked) << "the job never tried to connect";
    EXPECT_EQ(result, kUploadCancelled);
    EXPECT_EQ(unanswered.AttemptsUnderWay(), 0);
    for (int i : {0, 1}) EXPECT_EQ(progress->FileUploadResults()[i], kFileResultCancelled);
    // Both aborts go out side by side.
    EXPECT_EQ(SortedFormValues(service->requestsOf("AbortUploadNew"), "uploadGuid"),
              SortedTexts({arrays->FileAssetGuids[0], arrays->FileAssetGuids[1]}));
    EXPECT_TRUE(service->requestsOf("CommitUploadNew").empty());
    EXPECT_TRUE(StagedNames().empty());
}

// The service becomes unreachable while the file is sent, and the user
// cancels while its commit is still connecting: the connect is cut, so the
// window ends cancelled within seconds, not after the connect time-out, and
// the file, nothing of whose commit went out, is cancelled, not failed.
TEST_F(AsperaUploadTest, ACancelCutsACommitStillConnecting)
{
    settings.uploadAccelSpeed = 8000;  // 1 MB/s: the service goes away while the file is sent
    AddFile("Waiting", 1 << 20);
    UnansweredPort unanswered;
    bool gone = false, underWay = false;
    const int result = RunAspera(
        OrdinaryJob(true),
        [&](AsperaUploadProgress& running) {
            if (!gone && running.Status().bytesWritten > 0) {
                ConnectionSettings connection = GetConnectionSettings();
                connection.port = std::to_string(unanswered.port());
                SetConnectionSettings(connection);
                gone = true;
            }
            if (underWay || unanswered.AttemptsUnderWay() != 1) return;
            underWay = true;
            running.OnCancelUploads();
        },
        20);  // against a connect time-out of 60 s
    ASSERT_TRUE(underWay) << "the commit's connection attempt was not seen";
    EXPECT_EQ(result, kUploadCancelled) << log.all();
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultCancelled);
    EXPECT_TRUE(service->requestsOf("CommitUploadNew").empty());
    EXPECT_FALSE(log.contains("Upload failed to commit")) << log.all();
}

// A cancel while the service holds a metadata call cuts that call: the upload
// ends cancelled at once, not when the call's answer comes, and a file the
// service may have registered is aborted.
class AsperaHeldCallTest : public AsperaUploadTest {
protected:
    void CancelWhileHeld(const std::string& held)
    {
        AddFile("Held", 5000);
        AddFile("Later", 5000);
        service->setReply(held, "<Success>true</Success>", 200, true, 0, 60);
        bool asked = false;
        const int result = RunAspera(
            OrdinaryJob(true),
            [&](AsperaUploadProgress& running) {
                if (!asked && !service->requestsOf(held).empty()) {
                    asked = true;
                    running.OnCancelUploads();
                }
            },
            20);
        ASSERT_TRUE(asked);
        EXPECT_EQ(result, kUploadCancelled) << "the window waited for the held call";
        for (int i : {0, 1}) EXPECT_EQ(progress->FileUploadResults()[i], kFileResultCancelled);
        const bool registering = held == "SaveAssetMetaData";
        EXPECT_EQ(FormValues(service->requestsOf("AbortUploadNew"), "uploadGuid"),
                  registering ? std::vector<std::string>{arrays->FileAssetGuids[0]} : std::vector<std::string>{});
        EXPECT_EQ(service->requestsOf("SaveAssetMetaData").size(), registering ? 1u : 0u);
        EXPECT_TRUE(service->requestsOf("CommitUploadNew").empty());
    }
};

TEST_F(AsperaHeldCallTest, ACancelCutsTheReleaseMetadataCall) { CancelWhileHeld("SaveReleaseMetaData"); }

TEST_F(AsperaHeldCallTest, ACancelCutsAFileRegistration) { CancelWhileHeld("SaveAssetMetaData"); }

// A cancel while the file is copied to the staging folder: no job starts for
// it, its copy goes with the abort, and the later file is not sent.
TEST_F(AsperaUploadTest, ACancelWhileTheFileIsCopiedStartsNoJob)
{
    AddFile("Large", 0);
    AddFile("Later", 5000);
    // A sparse file large enough to be copied over several ticks.
    std::filesystem::resize_file(arrays->FilePaths[0], 768ll << 20);
    arrays->FileSizes[0] = 768ll << 20;
    bool asked = false;
    const int result = RunAspera(OrdinaryJob(false), [&](AsperaUploadProgress& running) {
        if (!asked && !view->EventsStartingWith("row 0: Preparing").empty()) {
            asked = true;
            running.OnCancelUploads();
        }
    });
    ASSERT_TRUE(asked);
    EXPECT_EQ(result, kUploadCancelled);
    EXPECT_FALSE(log.contains("ASPERA: Connecting to FASP Manager")) << "no job was started";
    EXPECT_EQ(SortedFormValues(service->requestsOf("AbortUploadNew"), "uploadGuid"),
              SortedTexts({arrays->FileAssetGuids[0], arrays->FileAssetGuids[1]}));
    EXPECT_TRUE(StagedNames().empty());
}

// The service holds each reply of one operation: the window's thread goes on
// ticking meanwhile (the call runs on a worker), and the upload ends as it
// would with prompt replies.
TEST_F(AsperaUploadTest, TheWindowsThreadNeverWaitsForTheService)
{
    struct Case {
        const char* operation;
        const char* reply;
        bool cancel;  // while the first file is sent: three aborts in a row
        int expected;
    };
    const Case cases[] = {
        {"CommitUploadNew", "<MediaID>5100</MediaID>", false, 901},
        {"CommitRelease", "<ReleaseID>901</ReleaseID>", false, 901},
        {"AbortUploadNew", "<Success>true</Success>", true, kUploadCancelled},
    };
    settings.uploadAccelSpeed = 4000;  // 500 KB/s: the first file is still under way at the cancel
    constexpr double kHeldSeconds = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        service->reset();
        fileCount = 0;
        for (const char* title : {"One", "Two", "Three"}) AddFile(title, c.cancel ? 4 << 20 : 20000);
        service->setReply(c.operation, c.reply, 200, true, 0, kHeldSeconds);
        if (std::string(c.operation) != "CommitRelease")
            service->setReply("CommitRelease", "<ReleaseID>901</ReleaseID>", 200, true, 0);
        using Clock = std::chrono::steady_clock;
        Clock::time_point lastCall{};
        Clock::duration longestGap{};
        bool asked = false;
        const int result = RunAspera(OrdinaryJob(true), [&](AsperaUploadProgress& running) {
            const auto now = Clock::now();
            if (lastCall != Clock::time_point{}) longestGap = std::max(longestGap, now - lastCall);
            lastCall = now;
            if (c.cancel && !asked && running.Status().percent >= 3) {
                asked = true;
                running.OnCancelUploads();
            }
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(service->requestsOf(c.operation).size(), std::string(c.operation) == "CommitRelease" ? 1u : 3u);
        EXPECT_LT(longestGap, std::chrono::milliseconds(1000))
            << "the window's thread waited " << std::chrono::duration<double>(longestGap).count() << " s";
        EXPECT_TRUE(StagedNames().empty());
    }
}

// Each file has one staged copy at most: a copy an earlier attempt left of
// it (under that attempt's token) goes when the file is staged again, and
// none is left once the file is committed, so nothing committed is offered
// for resume after the next log-in.
TEST_F(AsperaUploadTest, AFileKeepsOneStagedCopyAndNoneOnceCommitted)
{
    AddFile("Again", 30000);
    AddFile("Other", 30000);
    std::filesystem::create_directories(StagingFolder());
    const std::string earlier =
        StagingFolder() + "/" + AsperaStagedName(CreateGuidText(), arrays->FileAssetGuids[0], "Again", "WAV");
    std::filesystem::copy_file(arrays->FilePaths[0], earlier);
    // Another file's copy is none of this upload's business.
    const std::string unrelated =
        StagingFolder() + "/" + AsperaStagedName(CreateGuidText(), CreateGuidText(), "Stranger", "WAV");
    std::filesystem::copy_file(arrays->FilePaths[1], unrelated);

    EXPECT_EQ(RunAspera(OrdinaryJob(false)), kUploadAllNoRelease);
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_EQ(StagedNames(), (std::vector<std::string>{std::filesystem::path(unrelated).filename()}));
    const auto found = FindStagedUploads(home.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].assetGuid, arrays->FileAssetGuids[0]);
}

// A FIFO or a link to /dev/zero in place of a listed file, or a file that
// grew since it was listed, fails in the metadata phase without being waited
// for or read without end; the other file arrives.
TEST_F(AsperaUploadTest, AFileThatIsNoLongerWhatWasListedFailsAndTheOtherArrives)
{
    struct Change {
        const char* name;
        std::function<void(const std::string&)> apply;
    };
    const Change changes[] = {
        {"FIFO",
         [](const std::string& path) {
             std::filesystem::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         }},
        {"link to /dev/zero",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink("/dev/zero", path);
         }},
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << 'x'; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        service->reset();
        fileCount = 0;
        const std::string victim = AddFile("Victim", 5000);
        const std::string other = AddFile("Other", 7000);
        change.apply(victim);
        const AsperaUploadJob job = OrdinaryJob(false);
        EXPECT_EQ(RunAspera(job), kUploadSomeFailed);
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
        EXPECT_EQ(progress->FileUploadResults()[1], kFileResultUploaded);
        EXPECT_EQ(view->EventsStartingWith("row 0:"),
                  (std::vector<std::string>{"row 0: Queued", std::string("row 0: ") + kFileChangedRowText}));
        EXPECT_EQ(Md5sum(RemoteFile(job.uploadToken, 1)), Md5sum(other));
        EXPECT_EQ(service->requestsOf("SaveAssetMetaData").size(), 1u);
        std::filesystem::remove(victim);
    }
}

// A cancel during the metadata phase stops it: no further file is registered
// or sent, and every file ends cancelled.
TEST_F(AsperaUploadTest, ACancelDuringTheMetadataPhaseStopsIt)
{
    for (const char* title : {"One", "Two"}) AddFile(title, 5000);
    service->setReply("SaveReleaseMetaData", "<Success>true</Success>", 200, true, 1, 1.5);
    bool asked = false;
    const int result = RunAspera(OrdinaryJob(true), [&](AsperaUploadProgress& running) {
        if (!std::exchange(asked, true)) running.OnCancelUploads();
    });
    EXPECT_EQ(result, kUploadCancelled);
    EXPECT_TRUE(service->requestsOf("SaveAssetMetaData").empty());
    EXPECT_TRUE(service->requestsOf("CommitUploadNew").empty());
    EXPECT_TRUE(service->requestsOf("CommitRelease").empty());
    for (int i : {0, 1}) EXPECT_EQ(progress->FileUploadResults()[i], kFileResultCancelled);
    EXPECT_TRUE(StagedNames().empty()) << "nothing was staged";
}

TEST_F(AsperaUploadTest, AnUntrustedHostOrAWrongPassPhraseFailsTheFileWithNothingWritten)
{
    RunCommand("ssh-keygen -q -t ed25519 -N '' -f '" + (home / "other") + "'");
    const std::string other = ReadFile(home / "other.pub");
    const std::string changedHosts =
        "[127.0.0.1]:" + std::to_string(server->port()) + " " + other.substr(0, other.rfind(' ')) + "\n";
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"changed host key", [&] { WriteFile(home / "data/config/known_hosts", changedHosts); }, "changed"},
        {"wrong pass phrase", [&] { settings.aspera_key_passphrase = "not it"; }, "pass phrase"},
    };
    AddFile("Guarded", 20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string saved = ReadFile(home / "data/config/known_hosts");
        c.change();
        log.clear();
        const AsperaUploadJob job = OrdinaryJob(false);
        EXPECT_EQ(RunAspera(job), kUploadSomeFailed);
        EXPECT_FALSE(std::filesystem::exists(server->root() + "/" + job.uploadToken));
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
        EXPECT_TRUE(log.contains(c.error)) << log.all();
        EXPECT_TRUE(log.contains("unknown error occured."));
        EXPECT_FALSE(log.contains(kPassPhrase));
        EXPECT_FALSE(log.contains("not it"));
        EXPECT_EQ(view->balloons, (std::vector<std::string>{"Upload Failed:\nGuarded\nLocal Band\n"}));
        WriteFile(home / "data/config/known_hosts", saved);
        settings.aspera_key_passphrase = kPassPhrase;
    }
}

TEST_F(AsperaUploadTest, AFailedStagingCopyFailsTheFileBeforeAnyJob)
{
    AddFile("Vanishing", 4000);
    const std::string kept = AddFile("Kept", 4000);
    // Its digest read and sent, then gone while the service holds the
    // registration's answer: nothing is copied before every file is registered.
    service->holdReply("SaveAssetMetaData", "<Success>true</Success>");
    std::filesystem::create_directories(StagingFolder());
    settings.show_ballon_alerts = 0;
    const AsperaUploadJob job = OrdinaryJob(false);
    bool removed = false;
    const int result = RunAspera(job, [&](AsperaUploadProgress&) {
        if (!removed && !service->requestsOf("SaveAssetMetaData").empty()) {
            removed = true;
            std::filesystem::remove(arrays->FilePaths[0]);
            service->releaseHeld("SaveAssetMetaData");
        }
    });
    ASSERT_TRUE(removed);
    EXPECT_EQ(result, kUploadSomeFailed);
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultUploaded);
    EXPECT_TRUE(log.contains("PLENK Upload: ASPERA: Unable to read the file to upload: " + arrays->FilePaths[0]));
    // No job was launched for it: the only job line names the second file.
    EXPECT_EQ(log.all().find("UploadSelectedMedia: ASPERA: Connecting"),
              log.all().rfind("UploadSelectedMedia: ASPERA: Connecting"));
    EXPECT_FALSE(std::filesystem::exists(server->root() + "/" + job.uploadToken + "/" + arrays->FileAssetGuids[0]));
    EXPECT_EQ(Md5sum(RemoteFile(job.uploadToken, 1)), Md5sum(kept));
    EXPECT_TRUE(StagedNames().empty());
    EXPECT_TRUE(view->balloons.empty()) << "pop-ups are off";
}

TEST_F(AsperaUploadTest, AFileAlreadyInTheStagingFolderIsSentFromThereUnderThisUpload)
{
    // Staged by an earlier attempt (another token in its name).
    AddFile("Again", 50000);
    std::filesystem::create_directories(StagingFolder());
    const std::string staged =
        StagingFolder() + "/" + AsperaStagedName(CreateGuidText(), arrays->FileAssetGuids[0], "Again", "WAV");
    std::filesystem::rename(arrays->FilePaths[0], staged);
    const std::string md5 = Md5sum(staged);
    arrays->FilePaths[0] = staged;
    const AsperaUploadJob job = OrdinaryJob(false);

    EXPECT_EQ(RunAspera(job), kUploadAllNoRelease);
    EXPECT_EQ(Md5sum(RemoteFile(job.uploadToken, 0)), md5);
    EXPECT_TRUE(log.contains("UploadSpecialCaseMedia: ASPERA: Connecting to FASP Manager"));
    EXPECT_TRUE(view->EventsStartingWith("row 0: Preparing").empty()) << "nothing is copied again";
    EXPECT_TRUE(StagedNames().empty());
}

TEST_F(AsperaUploadTest, AResumeContinuesAtTheRemoteSizeUnderTheStagedToken)
{
    // What an interrupted upload leaves: its metadata registered, part of the
    // file on the host, the whole copy in the staging folder.
    const std::string source = AddFile("Halfway", 2000000);
    const std::string token = CreateGuidText();
    const std::string guid = arrays->FileAssetGuids[0];
    std::filesystem::create_directories(StagingFolder());
    const std::string staged = StagingFolder() + "/" + AsperaStagedName(token, guid, "Halfway", "WAV");
    std::filesystem::copy_file(source, staged);
    ASSERT_EQ(
        SaveAssetMetaData(settings.agent_token, settings.contact_info_xml, token, guid, "<Upload/>", Md5sum(source), 0),
        Success);
    std::filesystem::create_directories(server->root() + "/" + token + "/" + guid);
    RunCommand("head -c 1234567 '" + source + "' > '" + RemoteFile(token, 0) + "'");

    std::vector<StagedUpload> found = FindStagedUploads(home.path());
    ASSERT_EQ(found.size(), 1u);
    AsperaUploadJob job;
    job.resumeMode = true;
    job.fileCount = 1;
    job.resume = found;
    settings.contact_info_xml = "<ContactSchema><ContactListID>7</ContactListID></ContactSchema>";

    EXPECT_EQ(RunAspera(job), kUploadAllNoRelease);
    EXPECT_EQ(Md5sum(RemoteFile(token, 0)), Md5sum(source));
    EXPECT_EQ(service->requestsOf("SaveAssetMetaData").size(), 1u) << "no metadata phase";
    const auto commits = service->requestsOf("CommitUploadNew");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0]["form"]["uploadToken"][0], token);
    EXPECT_EQ(commits[0]["form"]["uploadGuid"][0], guid);
    EXPECT_EQ(commits[0]["form"]["contactInfoXML"][0], settings.contact_info_xml);
    EXPECT_EQ(view->EventsStartingWith("insert "), (std::vector<std::string>{"insert 0: Halfway"}));
    EXPECT_TRUE(log.contains("UploadIncompleteMedia: ASPERA: Connecting to FASP Manager"));
    EXPECT_TRUE(StagedNames().empty());
}

TEST(AsperaUploadResultTest, TheFirstMatchingRowWins)
{
    struct Case {
        bool isRelease, releaseCommitted;
        int failed, cancelled, files, expected;
    };
    const std::vector<Case> cases = {
        {true, false, 0, 0, 3, kUploadReleaseNotCommitted},
        {true, false, 1, 1, 3, kUploadReleaseNotCommitted},
        {true, true, 0, 0, 3, 901},
        {false, true, 0, 0, 3, kUploadAllNoRelease},
        {true, true, 3, 0, 3, kUploadAllFailedRelease},
        {true, true, 1, 0, 3, kUploadSomeFailedRelease},
        {false, true, 1, 0, 3, kUploadSomeFailed},
        {false, true, 3, 0, 3, kUploadSomeFailed},
        {true, true, 0, 3, 3, kUploadCancelled},
        {true, true, 0, 2, 3, kUploadCancelled},          // one committed, the release with it
        {true, true, 1, 2, 3, kUploadSomeFailedRelease},  // a failure before the cancel is reported
        {false, true, 1, 2, 3, kUploadSomeFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AsperaUploadResult(c.isRelease, c.releaseCommitted, 901, c.failed, c.cancelled, c.files), c.expected)
            << c.isRelease << c.releaseCommitted << c.failed << c.cancelled;
}

// The accelerated route commits through the same operations: a refused file
// commit fails that file (it stays listed), a refused release commit ends
// with "release not created" (-9), never with success.
TEST_F(AsperaUploadTest, RefusedCommitsFailTheFileOrTheRelease)
{
    AddFile("Refused", 3000);
    AddFile("Kept", 2000);
    const std::string refusals[] = {
        "<Error><ErrorCode>FILE_HASH_MISMATCH</ErrorCode></Error>",
        "<error>Success was not possible</error>",
        "",
    };
    for (const std::string& refusal : refusals) {
        SCOPED_TRACE(refusal);
        service->setReply("CommitUploadNew", refusal, 200, true, 1);
        EXPECT_EQ(RunAspera(OrdinaryJob(true)), kUploadSomeFailedRelease);
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
        EXPECT_EQ(progress->FileUploadResults()[1], kFileResultUploaded);
        EXPECT_EQ(view->EventsStartingWith("row 0:").back(), "row 0: Failed");
        EXPECT_TRUE(log.contains("PLENK Upload: ASPERA: Upload failed to commit."));

        service->setReply("CommitRelease", refusal, 200, true, 1);
        EXPECT_EQ(RunAspera(OrdinaryJob(true)), kUploadReleaseNotCommitted);
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
        EXPECT_TRUE(log.contains("WebServicesUpload: Failed to CommitRelease!"));
        log.clear();
    }
}

// The service carries out a file's commit and closes the connection before
// its answer: the commit is unconfirmed, not refused. It is sent once, its
// staged copy goes so that no later log-in offers it, and the row is back at
// the user's file; the later file and the release go on without it. A
// commit the service answers with a refusal keeps its copy for a later attempt.
TEST_F(AsperaUploadTest, ACommitWithoutAnAnswerIsNeverSentOrOfferedAgain)
{
    AddFile("Unanswered", 3000);
    AddFile("Answered", 2000);
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "refused" : "no answer");
        service->reset();
        if (answered)
            service->setReply("CommitUploadNew", "<Error><ErrorCode>FILE_HASH_MISMATCH</ErrorCode></Error>", 200, true,
                              1);
        else
            service->dropReply("CommitUploadNew");
        service->setReply("CommitUploadNew", "<MediaID>72</MediaID>", 200, true, 1);
        EXPECT_EQ(RunAspera(OrdinaryJob(true)), kUploadSomeFailedRelease);
        EXPECT_EQ(FormValues(service->requestsOf("CommitUploadNew"), "uploadGuid"),
                  (std::vector<std::string>{arrays->FileAssetGuids[0], arrays->FileAssetGuids[1]}));
        const auto releases = service->requestsOf("CommitRelease");
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_EQ(releases[0]["form"]["mediaIDs"][0], "72");
        EXPECT_EQ(progress->FileUploadResults()[0], answered ? kFileResultFailed : kFileResultUnconfirmed);
        EXPECT_EQ(progress->FileUploadResults()[1], kFileResultUploaded);
        EXPECT_EQ(view->EventsStartingWith("row 0:").back(),
                  std::string("row 0: ") + (answered ? "Failed" : kFileUnconfirmedRowText));
        EXPECT_EQ(FindStagedUploads(home.path()).size(), answered ? 1u : 0u);
        EXPECT_EQ(progress->FilePaths()[0] == arrays->FilePaths[0], !answered);
        EXPECT_EQ(log.contains("got no answer; the service may hold it"), !answered);
        RemoveStagedCopies(home.path(), arrays->FileAssetGuids[0]);
        log.clear();
    }
}
