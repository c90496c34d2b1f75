// The socket upload against the local service's upload socket server.
#include "core/settings/ConnectionSettings.h"
#include "tests/support/DownloadHome.h"
#include "tests/upload/transfer/UploadFixture.h"
#include "upload/transfer/SocketUploadThread.h"
#include "upload/transfer/UploadProgress.h"

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Runs uploads over the socket route and reads them back from the service's "socket-upload"
// records. Faults are set on the service, and timings adjusted, before Run starts the worker.
class SocketUploadTest : public UploadTest {
protected:
    // The base set-up comes first, and the connection settings are then changed to reach the local
    // service directly with its current upload port.
    void SetUp() override
    {
        UploadTest::SetUp();
        ConnectToLocalService(service);  // no proxy: the socket route
        settings.upload_socket_host = "127.0.0.1";
        settings.upload_socket_port = std::to_string(service.uploadPort());
        settings.contact_info_xml_upload = "<name>Uploader</name><email>up@example.test</email>";
        settings.agent_token = kToken;
    }

    // The worker gets a copy of the timings made here, so a test has to change them before calling
    // Run. The whileRunning callback lets a test step in while the upload is under way.
    int Run(bool release = false, const std::function<void(UploadProgress&)>& whileRunning = {})
    {
        UploadWorkers workers;
        workers.socket = [timings = timings](UploadProgress& p) { SocketUploadThread(p, timings); };
        return RunUpload(workers, UploadPath::Socket, release, whileRunning);
    }

    // The socket requests of one kind, in order.
    std::vector<nlohmann::json> Requests(const std::string& kind) const
    {
        // Reads the record afresh on each call, so it can also be used to watch an upload in
        // progress.
        std::vector<nlohmann::json> found;
        for (const auto& request : service.requestsOf("socket-upload"))
            if (request["kind"] == kind) found.push_back(request);
        return found;
    }

    // The index counts uploadAsset requests, not files. A reconnection sends another such request
    // and shifts the files after it.
    std::string StoredSocketFile(std::size_t n) const
    {
        return data / ("uploads/" + Requests("uploadAsset")[n]["fields"]["assetGUID"].get<std::string>());
    }

    static constexpr char kToken[] = "AB12CD34-5678-90EF-ABCD-1234567890AB";
    SocketUploadTimings timings{std::chrono::seconds(10), std::chrono::seconds(2), std::chrono::milliseconds(100)};
};

}  // namespace

TEST_F(SocketUploadTest, FilesAreStoredWholeAndCommitted)
{
    // The sizes lie around 65536 bytes, with an empty file, a single byte and 10 MiB besides.
    const std::vector<long long> sizes = {0, 1, 65536, 65537, 10 << 20};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < sizes.size(); ++i) paths.push_back(AddFile("f" + std::to_string(i) + ".WAV", sizes[i]));
    service.setSocketUploadFaults({{"split", true}});  // every reply in three pieces
    EXPECT_EQ(Run(true), kUploadAllNoRelease);

    const auto opened = Requests("uploadAsset");
    const auto commits = Requests("commitAsset");
    ASSERT_EQ(opened.size(), sizes.size());
    ASSERT_EQ(commits.size(), sizes.size());
    // With no reconnections, request i belongs to file i, which the two size checks above rely on.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(Md5sum(StoredSocketFile(i)), Md5sum(paths[i]));
        EXPECT_EQ(opened[i]["fields"]["fileSize"], std::to_string(sizes[i]));
        // The files are named .WAV; the extension is sent in lower case.
        EXPECT_EQ(opened[i]["fields"]["extension"], ".wav");
        EXPECT_EQ(progress->FileUploadResults()[i], kFileResultUploaded);
        EXPECT_EQ(view->rowTexts[static_cast<int>(i)], "Uploaded");
        // One line, ending as the server expects, and the commit well-formed in a root element.
        const std::string request = commits[i]["request"];
        EXPECT_EQ(request.find_first_of("\r\n"), std::string::npos);
        // The closing text is 15 characters long, so this compares the very end of the request.
        EXPECT_EQ(request.substr(request.size() - 15), "HTTP/1.0 ENDMSG");
        const std::string fragment = commits[i]["fragment"];
        EXPECT_NE(fragment.find("<Release><Title>Best Of</Title></Release><audioAsset>"), std::string::npos);
        // The fragment holds the release and the audio asset side by side. XML allows a single
        // root element, so xmllint would reject it without the wrapping.
        WriteFile(home / "commit.xml", "<root>" + fragment + "</root>");
        int status = -1;
        RunCommand("xmllint --noout '" + (home / "commit.xml") + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << fragment;
    }
    // The agent token is needed in the requests but must not show in any log line.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

TEST_F(SocketUploadTest, ABrokenDataConnectionResumesAtTheServersOffset)
{
    // At 32 MiB the file is far larger than the 3 MiB after which the connection drops, so the
    // break falls in the middle of the sending.
    const std::string path = AddFile("big.wav", 32 << 20);
    service.setSocketUploadFaults({{"drop_after", 3 << 20}, {"bad_offset", true}});
    EXPECT_EQ(Run(), kUploadAllNoRelease);
    const auto opened = Requests("uploadAsset");
    ASSERT_GE(opened.size(), 3u);  // the first, one with an offset beyond the size, the one taken
    const long long offset = std::stoll(opened[1]["fields"]["fileOffset"].get<std::string>());
    // The resumption may not start before the 3 MiB the server had taken by then, and it starts on
    // a multiple of 65536.
    EXPECT_GE(offset, 3 << 20);
    EXPECT_EQ(offset % 65536, 0);
    EXPECT_EQ(opened[1]["fields"]["dataSize"], "65536");
    // The next attempt asks for the same offset again, so the failed one did not move the
    // position.
    EXPECT_EQ(opened[2]["fields"]["fileOffset"], opened[1]["fields"]["fileOffset"]);
    EXPECT_EQ(Md5sum(StoredSocketFile(0)), Md5sum(path));
    EXPECT_TRUE(log.contains("PLENK Upload: SOCKET: Re-connection 1 failed with error code"));
}

TEST_F(SocketUploadTest, FiveRefusedReconnectionsFailTheFileAndTheNextUploads)
{
    AddFile("big.wav", 32 << 20);
    const std::string next = AddFile("next.wav", 70000);
    // Each of the five reconnections is refused, which uses up the attempts for this file.
    service.setSocketUploadFaults({{"drop_after", 1 << 20}, {"refuse_resume", {1, 2, 3, 4, 5}}});
    EXPECT_EQ(Run(), kUploadSomeFailed);
    EXPECT_EQ(progress->FileUploadResults()[0], kSocketResultFailed);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultUploaded);
    EXPECT_TRUE(log.contains("PLENK Upload: SOCKET: ConnectDataSocketData: FAILED."));
    // The big file accounts for requests 0 to 5, its first opening and five refused reconnections,
    // so the next file is request 6.
    EXPECT_EQ(Md5sum(StoredSocketFile(6)), Md5sum(next));
}

TEST_F(SocketUploadTest, RefusalsFailTheFile)
{
    AddFile("a.wav", 100000);
    struct Case {
        const char* fault;
        int result;
        const char* row;
        std::size_t commits;
    };
    // The last number is how many commit requests the service sees. A wrong digest or a bad port
    // stops the file before its commit; a refused commit has been sent once.
    for (const auto& c : {Case{"wrong_digest", kSocketResultFailed, "Failed", 0},
                          Case{"refuse_commit", kSocketResultFailed, "Failed", 1},
                          Case{"bad_port", kSocketResultFailed, "Failed", 0}}) {
        SCOPED_TRACE(c.fault);
        service.reset();
        service.setSocketUploadFaults({{c.fault, true}});
        EXPECT_EQ(Run(), kUploadSomeFailed);
        EXPECT_EQ(progress->FileUploadResults()[0], c.result);
        EXPECT_EQ(view->rowTexts[0], c.row);
        EXPECT_EQ(Requests("commitAsset").size(), c.commits);
    }
}

TEST_F(SocketUploadTest, AStalledServerFailsTheFileWithinTheTimeOut)
{
    AddFile("a.wav", 1000);
    service.setSocketUploadFaults({{"stall", 4}});
    const auto start = std::chrono::steady_clock::now();
    // Six waits of 2 s make about 12 s, so the limit of 60 s below leaves ample room for a slow
    // machine.
    EXPECT_EQ(Run(), kUploadSomeFailed);
    // The first exchange and its 5 resends each give up after the 2 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_TRUE(log.contains("HandleValidationMessageSocketError: Attempting Message Resent 5"));
}

TEST_F(SocketUploadTest, ACancelDuringTheSecondFileStopsTheRest)
{
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) AddFile(name, 4 << 20);
    // The throttle stretches each 4 MiB file, so that the callback has time to catch the second
    // one while it is being sent.
    service.setSocketUploadFaults({{"throttle", 1 << 20}});
    timings.receiveTimeout = std::chrono::seconds(60);  // the server reads the buffered bytes slowly
    bool asked = false;
    const int result = Run(false, [&](UploadProgress& p) {
        // Both conditions are needed: the service has seen the second file opened, and the program
        // itself counts it as current (CurrentFile starts at 0). The flag keeps the cancel from
        // being asked twice.
        if (!asked && Requests("uploadAsset").size() == 2 && p.CurrentFile() == 1) {
            p.OnCancelUploads();
            asked = true;
        }
    });
    EXPECT_EQ(result, kUploadCancelled);
    EXPECT_EQ(Requests("uploadAsset").size(), 2u);  // the third file was never opened
    const auto cancels = Requests("cancelUpload");
    ASSERT_EQ(cancels.size(), 1u);
    // The cancel must name the second file's asset; the first is already committed.
    EXPECT_EQ(cancels[0]["fields"]["assetGUID"], Requests("uploadAsset")[1]["fields"]["assetGUID"]);
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
    EXPECT_EQ(progress->FileUploadResults()[1], kSocketResultCancelled);
    // A file that was never started is marked cancelled too, not left without a result.
    EXPECT_EQ(progress->FileUploadResults()[2], kSocketResultCancelled);
}

// The digest is taken from the bytes as they are sent: a file rewritten
// after its start was read must not pass as the file the server holds.
TEST_F(SocketUploadTest, AFileRewrittenWhileSentFails)
{
    const std::string path = AddFile("a.wav", 4 << 20);
    service.setSocketUploadFaults({{"throttle", 1 << 20}});
    timings.receiveTimeout = std::chrono::seconds(60);  // the server reads the buffered bytes slowly
    bool rewritten = false;
    EXPECT_EQ(Run(false,
                  [&](UploadProgress&) {
                      // Once the bar has moved, the beginning of the file has been read, so a
                      // change at offset 0 comes too late to be sent.
                      if (rewritten || view->fileBar == 0) return;  // nothing sent yet
                      // Opened without O_TRUNC, so the size stays the same and only the content
                      // differs.
                      const int fd = open(path.c_str(), O_WRONLY);
                      // The flag is set after a successful write; a failed one is tried again at
                      // the next call.
                      rewritten = fd >= 0 && pwrite(fd, "X", 1, 0) == 1;
                      close(fd);
                  }),
              kUploadSomeFailed);
    // Makes sure that the file really was changed during the upload, so the failure is not put
    // down to a rewrite that never happened.
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(progress->FileUploadResults()[0], kSocketResultFailed);
    // The change has to be noticed before the commit goes out, as the server would otherwise keep
    // the old bytes as the finished file.
    EXPECT_TRUE(Requests("commitAsset").empty());
    EXPECT_TRUE(log.contains("the file changed after it was read for sending"));
}
