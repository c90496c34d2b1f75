// The chunked web upload through a real tinyproxy with BasicAuth to the local
// service, which reassembles and checks every chunk and file.
#include "core/settings/ConnectionSettings.h"
#include "tests/upload/transfer/UploadFixture.h"
#include "upload/transfer/ChunkedUpload.h"
#include "upload/transfer/ChunkedUploadThread.h"
#include "upload/transfer/RowStates.h"
#include "upload/transfer/UploadProgress.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

using namespace plenk;
using namespace plenk::test;

namespace {

// Runs uploads with the chunked worker and reads the result back from the service's request
// record. Files are looked up there by announcement order, so index n means the nth
// SaveAssetMetaData request, not the nth listed file.
class ChunkedUploadTest : public UploadTest {
protected:
    // Fills in the chunked worker alone and returns the final upload result. A test may call it
    // repeatedly: the file list stays, so a second call uploads the earlier files again.
    int Run(bool release = false)
    {
        UploadWorkers workers;
        workers.chunked = ChunkedUploadThread;
        return RunUpload(workers, UploadPath::Chunked, release);
    }

    // UploadAssetData requests per asset token.
    std::map<std::string, int> ChunksSent() const
    {
        // Refused tries count as well as accepted ones, since each request in the record adds one.
        // A token whose file has no chunks gets no entry at all.
        std::map<std::string, int> sent;
        for (const auto& request : service.requestsOf("UploadAssetData"))
            ++sent[request["form"]["assetToken"][0].get<std::string>()];
        return sent;
    }

    // The request record must hold more than n announcements, because the index is not checked.
    // After service.reset() the counting starts again at 0.
    std::string AssetToken(std::size_t n) const
    {
        return service.requestsOf("SaveAssetMetaData")[n]["form"]["assetToken"][0].get<std::string>();
    }
};

}  // namespace

TEST_F(ChunkedUploadTest, FilesArriveWholeThroughTheProxy)
{
    // The sizes sit on the chunk edges. With chunks of 2097152 bytes, an empty file needs 0
    // chunks, exactly one chunk's worth needs 1, one byte more needs 2, and 33554433 = 16 *
    // 2097152 + 1 needs 17.
    const std::vector<long long> sizes = {0, 2097152, 2097153, 33554433};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < sizes.size(); ++i) paths.push_back(AddFile("file" + std::to_string(i), sizes[i]));

    EXPECT_EQ(Run(), kUploadAllNoRelease);

    const auto announced = service.requestsOf("SaveAssetMetaData");
    // An ASSERT, since the loop below indexes the announcements by file and would run past the end
    // if one were absent.
    ASSERT_EQ(announced.size(), sizes.size());
    const auto sent = ChunksSent();
    const std::vector<int> chunks = {0, 1, 2, 17};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(announced[i]["form"]["assetTotalChunks"][0], std::to_string(chunks[i]));
        EXPECT_EQ(announced[i]["form"]["assetHash"][0], Md5sum(paths[i]));
        // The empty file sends no chunk and so has no entry in the map; the count() test keeps
        // at() from throwing for it.
        EXPECT_EQ(sent.count(AssetToken(i)) ? sent.at(AssetToken(i)) : 0, chunks[i]);
        EXPECT_EQ(Md5sum(StoredFile(i)), Md5sum(paths[i]));
        EXPECT_EQ(progress->FileUploadResults()[i], kFileResultUploaded);
        EXPECT_EQ(view->rowTexts[static_cast<int>(i)], "Uploaded");
    }
    EXPECT_EQ(service.requestsOf("CommitUploadNew").size(), sizes.size());
    EXPECT_TRUE(service.requestsOf("SaveReleaseMetaData").empty());
    // One media id per file in upload order, each followed by a comma, the last one included.
    EXPECT_EQ(progress->MediaIdList(), "5001,5002,5003,5004,");
    EXPECT_TRUE(std::filesystem::is_empty(home / "data/tmp/upload/chunk"));
    EXPECT_EQ(view->balloons.size(), sizes.size());

    // Every request went through the proxy (the client may ask once
    // without credentials first, so a request can show twice).
    const std::string proxyLog = ProxyLog();
    for (const char* operation : {"SaveAssetMetaData", "UploadAssetData", "CommitUploadNew"}) {
        SCOPED_TRACE(operation);
        // A proxy is sent the absolute URL in the request line. The space after the operation
        // closes the name, so a longer operation name with the same beginning is not counted.
        const std::string line = "POST http://127.0.0.1:" + std::to_string(service.port()) +
                                 "/PLENK.WebApp.Public/Services/AgentServices.asmx/" + operation + " ";
        std::size_t proxied = 0;
        for (auto at = proxyLog.find(line); at != std::string::npos; at = proxyLog.find(line, at + 1)) ++proxied;
        EXPECT_GE(proxied, service.requestsOf(operation).size());
        // Without this, the comparison above would also hold if both counts were zero.
        EXPECT_GT(proxied, 0u);
    }
}

TEST_F(ChunkedUploadTest, AWrongProxyPasswordFailsEveryFile)
{
    AddFile("one", 10);
    AddFile("two", 2097153);
    UseProxyPassword("wrong");
    struct Case {
        bool release;
        int result;
    };
    // The same two failures end differently: without a release the result is kUploadSomeFailed
    // even though no file got through, with one it is kUploadAllFailedRelease.
    for (const auto& c : {Case{false, kUploadSomeFailed}, Case{true, kUploadAllFailedRelease}}) {
        SCOPED_TRACE(c.release);
        EXPECT_EQ(Run(c.release), c.result);
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
        EXPECT_EQ(progress->FileUploadResults()[1], kFileResultFailed);
        EXPECT_EQ(view->rowTexts[1], "Failed");
    }
    // The proxy turned the requests away, so not even an announcement reached the service.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ChunkedUploadTest, AChunkIsTriedFiveTimes)
{
    // Three chunks, the last one 7 bytes short. The fault's index counts from 1, so it hits the
    // middle chunk.
    const std::string first = AddFile("first", 3 * kUploadChunkSize - 7);
    service.setUploadFaults({{"refuse_chunk", {{"index", 2}, {"times", 4}}}});
    EXPECT_EQ(Run(), kUploadAllNoRelease);
    // Chunks 1 and 3 go out once and chunk 2 five times, four refused and the fifth taken: 1 + 5 +
    // 1 = 7.
    EXPECT_EQ(ChunksSent()[AssetToken(0)], 3 + 4);
    EXPECT_EQ(Md5sum(StoredFile(0)), Md5sum(first));

    // Refused five times: that file fails and is aborted, its chunk file
    // stays, the next file still uploads.
    service.reset();
    // The log still holds the four refusals of the first run, which would spoil the count of
    // failed tries below.
    log.clear();
    service.setUploadFaults({{"refuse_chunk", {{"index", 2}, {"times", 5}}}});
    // The first file is still listed, so this run sends it again as file 0 and the new one as file
    // 1.
    const std::string second = AddFile("second", 1000);
    EXPECT_EQ(Run(true), kUploadSomeFailedRelease);
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultUploaded);
    // Five failed tries of chunk 2 (refused by the service, or on a loaded
    // machine now and then lost on the way).
    int failedTries = 0;
    // A refused try and a lost one leave different log lines; a line with either text adds one.
    for (const auto& line : log.lines())
        failedTries += line.find("HTTPGET on UploadAssetData returned an Error!") != std::string::npos ||
                       line.find("HTTPGET Failed on UploadAssetData") != std::string::npos;
    EXPECT_EQ(failedTries, 5);
    // Chunk 1 once and chunk 2 at most five times. It is an upper bound because a try lost on the
    // way never shows in the service's record. Chunk 3 must not be sent after chunk 2 has failed.
    EXPECT_LE(ChunksSent()[AssetToken(0)], 1 + 5);
    const auto aborts = service.requestsOf("AbortUploadNew");
    ASSERT_EQ(aborts.size(), 1u);
    // The abort names the asset in uploadGuid, with the same value the announcement carried as
    // assetToken.
    EXPECT_EQ(aborts[0]["form"]["uploadGuid"][0], AssetToken(0));
    EXPECT_TRUE(std::filesystem::exists(home / "data/tmp/upload/chunk/2"));
    EXPECT_EQ(Md5sum(StoredFile(1)), Md5sum(second));
    EXPECT_EQ(view->rowTexts[0], "Failed");
}

TEST_F(ChunkedUploadTest, ReleaseMetadataGoesOnceBeforeTheFirstFile)
{
    for (int i = 0; i < 3; ++i) AddFile("song" + std::to_string(i), 100 + i);
    struct Case {
        int advertising;
        const char* element;
    };
    // The advertising setting changes the root element of the release XML from Release to Order;
    // the content stays the same.
    for (const auto& c :
         {Case{0, "<Release><Title>Best Of</Title></Release>"}, Case{1, "<Order><Title>Best Of</Title></Order>"}}) {
        SCOPED_TRACE(c.element);
        service.reset();
        settings.is_advertising = c.advertising;
        EXPECT_EQ(Run(true), kUploadAllNoRelease);  // complete, but no release page to open
        const auto requests = service.requests();
        ASSERT_FALSE(requests.empty());
        // Being the very first request puts the metadata ahead of all three files, and the count
        // below shows it is not repeated for each of them.
        EXPECT_EQ(requests[0]["operation"], "SaveReleaseMetaData");
        EXPECT_EQ(requests[0]["form"]["releaseXml"][0], c.element);
        EXPECT_EQ(service.requestsOf("SaveReleaseMetaData").size(), 1u);
        EXPECT_EQ(service.requestsOf("CommitUploadNew").size(), 3u);
    }
}

TEST_F(ChunkedUploadTest, AnUnreadableFileOrAFullDiskFailsThatFileAlone)
{
    AddFile("missing", 10);
    // The path stays in the upload list while the file itself is gone, so the failure comes when
    // the worker tries to read it.
    std::filesystem::remove(arrays->FilePaths[0]);
    AddFile("full-disk", 3 * kUploadChunkSize);
    // Writing to /dev/full fails with "no space left on device". The chunk files are named by
    // chunk number, so chunks 1 and 2 can be written and the third hits the full disk.
    std::filesystem::create_symlink("/dev/full", home / "data/tmp/upload/chunk/3");
    const std::string last = AddFile("last", 5000);

    EXPECT_EQ(Run(), kUploadSomeFailed);
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultFailed);
    EXPECT_EQ(progress->FileUploadResults()[2], kFileResultUploaded);
    // Announcement 0 belongs to the full-disk file and announcement 1 to the last one, though that
    // is file 2 in the list.
    EXPECT_EQ(Md5sum(StoredFile(1)), Md5sum(last));  // the missing file was never announced
    // Both failed files are aborted, even the one that was never announced.
    EXPECT_EQ(service.requestsOf("AbortUploadNew").size(), 2u);
    EXPECT_TRUE(log.contains("DlgUploadProgress: Unable to read the file to upload: " + arrays->FilePaths[0]));
    EXPECT_TRUE(
        log.contains("DlgUploadProgress: Unable to write the chunk file " + home.path() + "/data/tmp/upload/chunk/3"));
}

TEST_F(ChunkedUploadTest, AFileThatShrinksWhileSentFails)
{
    const std::string path = AddFile("shrinking", 2 * kUploadChunkSize);
    // The first chunk's answer comes late; meanwhile the file loses its end.
    service.setReply("UploadAssetData", "<Success>true</Success>", 200, true, 1, 1.5);
    // The cut at 300 ms is meant to fall while the first chunk's answer is held back. It leaves
    // 1000 bytes, far below the start of the second chunk, which then has nothing to read.
    std::thread shrink([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::filesystem::resize_file(path, 1000);
    });
    ChunkUploadProgress chunkProgress;
    // The size given here is the one from before the cut; the worker is called directly with it,
    // without the fixture's run.
    const ChunkedFile file{settings.agent_token, settings.contact_info_xml, "UPLOAD", "ASSET", path, home.path(),
                           2 * kUploadChunkSize};
    bool changed = false;
    // This has to be an EXPECT: an ASSERT would return before the join, and destroying a running
    // std::thread ends the program.
    EXPECT_EQ(UploadFileInChunks(file, chunkProgress, changed), kChunksFailed);
    shrink.join();
    EXPECT_TRUE(log.contains("DlgUploadProgress: The file could not be read whole (it may have shrunk): " + path));
}

// A commit or a chunk the service refuses, in any shape, fails that file:
// it stays listed as failed, and the window never ends "all uploaded" (-4).
TEST_F(ChunkedUploadTest, ARefusedCommitOrChunkFailsTheFileInEveryShape)
{
    struct Case {
        const char* operation;
        std::string body;
        int status;
        const char* logLine;
    };
    const char* commitFailed = "WebServicesUpload: Failed to CommitUploadNew!";
    const char* chunkFailed = "WebServicesUpload: HTTPGET on UploadAssetData returned an Error!";
    // The bodies cover error elements in either letter case, an error text that contains the word
    // Success, an empty answer and a 404. A check that merely searched for "Success" would take
    // some of them as accepted.
    const Case cases[] = {
        {"CommitUploadNew", "<Error><ErrorCode>FILE_HASH_MISMATCH</ErrorCode></Error>", 200, commitFailed},
        {"CommitUploadNew", "<error><errorcode>FILE_HASH_MISMATCH</errorcode></error>", 200, commitFailed},
        {"CommitUploadNew", "<Error>Success was not possible</Error>", 200, commitFailed},
        {"CommitUploadNew", "", 200, commitFailed},
        {"CommitUploadNew", "scripted status", 404, "WebServicesUpload: HTTPGET Failed on CommitUploadNew"},
        {"UploadAssetData", "<Error>Success was not possible</Error>", 200, chunkFailed},
        {"UploadAssetData", "<error><errorcode>CHUNK_HASH_MISMATCH</errorcode></error>", 200, chunkFailed},
    };
    AddFile("refused", 1000);
    for (const Case& c : cases) {
        for (bool release : {false, true}) {
            SCOPED_TRACE(std::string(c.operation) + " " + c.body + (release ? " release" : ""));
            service.reset();
            // Cleared for each case, so the expected log line cannot come from an earlier one.
            log.clear();
            // Chunks are tried five times: refuse every try.
            service.setReply(c.operation, c.body, c.status, c.status == 200, 5);
            EXPECT_EQ(Run(release), release ? kUploadAllFailedRelease : kUploadSomeFailed);
            EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
            EXPECT_EQ(view->rowTexts[0], "Failed");
            // A refused file must leave no media id behind, as a later release commit could name
            // it.
            EXPECT_EQ(progress->MediaIdList(), "");
            EXPECT_TRUE(log.contains(c.logLine));
        }
    }
}

// A commit answered with a server's or a gateway's error says nothing of what
// the service did: the file is unconfirmed (sent once, never aborted, its row
// saying so), not failed; a 4xx stays a refusal (above).
TEST_F(ChunkedUploadTest, ACommitAnsweredWithAServerErrorIsUnconfirmed)
{
    AddFile("unconfirmed", 1000);
    for (const int status : {500, 502, 504}) {
        SCOPED_TRACE(status);
        service.reset();
        log.clear();
        service.setReply("CommitUploadNew", "scripted status", status, false, 1);
        // The overall result has no value of its own for this here: an unconfirmed file counts as
        // one that failed.
        EXPECT_EQ(Run(false), kUploadSomeFailed);
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUnconfirmed);
        EXPECT_EQ(view->rowTexts[0], kFileUnconfirmedRowText);
        EXPECT_EQ(service.requestsOf("CommitUploadNew").size(), 1u);
        EXPECT_TRUE(service.requestsOf("AbortUploadNew").empty());
        EXPECT_TRUE(log.contains("went out but no answer came")) << log.all();
    }
}
