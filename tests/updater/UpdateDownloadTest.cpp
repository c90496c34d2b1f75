// The update files against nginx (http, https, Basic authentication, 404),
// a server that cuts bodies, one that never answers, and a full disk.
#include "core/http/HttpComm.h"
#include "tests/updater/CannedHttpServer.h"
#include "tests/updater/UpdateServer.h"
#include "updater/logic/UpdateDownload.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// Keeps the calls in the order they came, so a test can check the course of the bars and not just
// their end. The mutex lets the calls come from different threads. The tests read the vectors
// without it, after RunToEnd has returned.
class RecordingView final : public UpdateDownloadView {
public:
    void ShowFileProgress(int percent) override
    {
        std::lock_guard lock(m_mutex);
        file.push_back(percent);
    }
    void ShowOverallProgress(int percent) override
    {
        std::lock_guard lock(m_mutex);
        overall.push_back(percent);
    }
    void ShowStatus(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        status.push_back(text);
    }
    std::vector<int> file, overall;
    std::vector<std::string> status;

private:
    std::mutex m_mutex;
};

// Runs the download as the window's timer would, to its end; the result.
int RunToEnd(UpdateDownload& download)
{
    // The order a download needs: Start once, then OnTimer again and again until it says Finished,
    // and Result only after that.
    download.Start();
    // The limit turns a download that hangs into a failed test instead of a test run that does not
    // end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
        if (download.OnTimer() == UpdateDownload::Tick::Finished) return download.Result();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // ADD_FAILURE records the failure but does not leave the function, so a value still has to be
    // returned.
    ADD_FAILURE() << "the download did not end";
    return -1;
}

UpdateDictionary Dictionary(const std::string& directory, std::vector<UpdateFileEntry> files)
{
    UpdateDictionary dictionary;
    dictionary.UpdateDirectory = directory;
    dictionary.Files = std::move(files);
    return dictionary;
}

// Every file below `folder`, temporary ones included.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception. Tests that expect no files therefore pass whether or not the folder was created.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    // The file system gives its entries in no fixed order, so they are sorted to compare with a
    // written list.
    std::sort(names.begin(), names.end());
    return names;
}

bool SameBytes(const std::string& a, const std::string& b)
{
    int status = -1;
    // cmp -s prints nothing and exits with 0 only when the files are equal. The quotes are needed
    // for paths such as the one of "small file.bin".
    RunCommand("cmp -s '" + a + "' '" + b + "'", &status);
    return status == 0;
}

class UpdateDownloadTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no download is tried
    // against a server that did not start.
    void SetUp() override { ASSERT_TRUE(m_server.running()); }

    UpdateServer m_server;
    UpdaterHome m_home;
    RecordingView m_view;
};

}  // namespace

TEST_F(UpdateDownloadTest, FilesArriveWholeOverHttpAndHttpsAndTheBarsMoveByStep)
{
    for (const char* scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        // Each scheme gets its own folder, so the https run cannot pass with files that the http
        // run left.
        const std::string dir = std::string("v5-") + scheme;
        // ServeUpdateFile returns the path of the served file, which is compared byte by byte with
        // the downloaded one.
        std::string tiny = m_server.ServeUpdateFile(dir, "tiny.bin", 1);
        std::string small = m_server.ServeUpdateFile(dir, "small file.bin", 1024);
        std::string big = m_server.ServeUpdateFile(dir, "PLENKAPP", 10 << 20);
        // A view of its own for each round: with a shared one the bars of the second round would
        // start again at 0 and the sorted check would fail.
        RecordingView view;
        UpdateDownload download(Dictionary(dir, {{1, "tiny.bin"}, {1024, "small file.bin"}, {10 << 20, "PLENKAPP"}}),
                                m_server.Connection(m_home.path(), scheme), view);
        ASSERT_EQ(RunToEnd(download), UpdateDownload::kFinishedAll);
        const std::string folder = m_home / ("data/tmp/" + dir);
        EXPECT_EQ(download.UpdateFolder(), folder);
        EXPECT_TRUE(SameBytes(folder + "/tiny.bin", tiny));
        EXPECT_TRUE(SameBytes(folder + "/small file.bin", small));
        EXPECT_TRUE(SameBytes(folder + "/PLENKAPP", big));
        // The list is compared whole, so a temporary file left beside the three would show.
        EXPECT_EQ(FilesBelow(folder), (std::vector<std::string>{"PLENKAPP", "small file.bin", "tiny.bin"}));

        // Three files: a step of 33; the third file starts at 66 and ends at 99, the end shows 100.
        EXPECT_EQ(download.PercentStep(), 33);
        // Calling back() on an empty vector is undefined, so this check has to stop the test.
        ASSERT_FALSE(view.overall.empty());
        EXPECT_EQ(view.overall.back(), 100);
        EXPECT_TRUE(std::is_sorted(view.overall.begin(), view.overall.end()));
        for (int expected : {0, 33, 66, 99})
            EXPECT_NE(std::find(view.overall.begin(), view.overall.end(), expected), view.overall.end()) << expected;
        EXPECT_EQ(*(view.overall.end() - 2), 99);
        EXPECT_EQ(view.status, (std::vector<std::string>{"Status: Downloading 1 of 3 updates...",
                                                         "Status: Downloading 2 of 3 updates...",
                                                         "Status: Downloading 3 of 3 updates..."}));
    }
}

TEST_F(UpdateDownloadTest, AFileLongerOrShorterThanListedFailsAndNothingPastTheListedSizeIsWritten)
{
    // The server holds 64 MiB where the list says 1024 bytes, and below 1000 bytes where it says
    // 2000. Both must fail, the first without fetching the rest.
    m_server.ServeUpdateFile("v5", "grown.bin", 64 << 20);
    m_server.ServeUpdateFile("v5", "shrunk.bin", 1000);
    UpdateDownload download(Dictionary("v5", {{1024, "grown.bin"}, {2000, "shrunk.bin"}}),
                            m_server.Connection(m_home.path(), "http"), m_view);
    EXPECT_EQ(RunToEnd(download), UpdateDownload::kFailed);
    // The progress counts the bytes written: the download stopped at the listed size.
    EXPECT_EQ(*std::max_element(m_view.file.begin(), m_view.file.end()), 100);
    // The index is the position of the file in the dictionary.
    EXPECT_FALSE(download.FileArrived(0));
    EXPECT_FALSE(download.FileArrived(1));
    EXPECT_EQ(FilesBelow(m_home / "data/tmp"), std::vector<std::string>{});
}

TEST_F(UpdateDownloadTest, AnUnknownOrOversizedListingIsRefusedBeforeAnyRequest)
{
    // The file does exist on the server, so it is the listed size alone that makes the download
    // fail.
    m_server.ServeUpdateFile("v5", "listed.bin", 10);
    // 0 is also what the parser gives for a size it cannot read. The other two are one byte above
    // the cap and a size far beyond it.
    for (const std::int64_t listed : {std::int64_t{0}, MaxUpdateFileSize() + 1, std::int64_t{1000000000000000}}) {
        SCOPED_TRACE(listed);
        UpdateDownload download(Dictionary("v5", {{listed, "listed.bin"}}), m_server.Connection(m_home.path(), "http"),
                                m_view, UpdateLog(m_home / "update.log"));
        EXPECT_EQ(RunToEnd(download), UpdateDownload::kFailed);
    }
    EXPECT_EQ(m_server.CountRequests("GET"), 0) << m_server.AccessLog();
    EXPECT_EQ(FilesBelow(m_home / "data/tmp"), std::vector<std::string>{});
    EXPECT_NE(ReadFile(m_home / "update.log").find("Not downloaded: listed.bin (its listed size is 0 or unknown)"),
              std::string::npos)
        << ReadFile(m_home / "update.log");

    // Each refusal by its reason; a size within the cap and the free space passes.
    EXPECT_NE(UpdateFileSizeRefusal(0, 1 << 30).find("0 or unknown"), std::string::npos);
    // With the largest possible free space, only the cap can be the reason for the refusal.
    EXPECT_NE(UpdateFileSizeRefusal(MaxUpdateFileSize() + 1, UINT64_MAX).find("largest update file"),
              std::string::npos);
    // One byte too many: after 4097 bytes the disk would keep one byte less than the margin. The
    // same free space takes 4096 bytes, as checked below.
    EXPECT_EQ(UpdateFileSizeRefusal(4097, 4096 + kFreeSpaceMargin),
              "its listed size is above the free space (" + std::to_string(4096 + kFreeSpaceMargin) +
                  " bytes) less " + std::to_string(kFreeSpaceMargin) + " bytes kept free");
    // The free space is one byte smaller than the margin. Both are unsigned, so a plain
    // subtraction would wrap round to a huge number and let the file pass. The answer must still
    // be a refusal.
    EXPECT_NE(UpdateFileSizeRefusal(1, kFreeSpaceMargin - 1).find("free space"), std::string::npos);
    EXPECT_EQ(UpdateFileSizeRefusal(4096, 4096 + kFreeSpaceMargin), "");
    EXPECT_EQ(UpdateFileSizeRefusal(MaxUpdateFileSize(), UINT64_MAX), "");
}

TEST_F(UpdateDownloadTest, A404IsTriedFourTimesAndTheNextFileStillComes)
{
    std::string present = m_server.ServeUpdateFile("v5", "present.bin", 5000);
    fs::create_directories(m_home / "data/tmp/v5");
    // An old file under the name of one that fails. It must be gone at the end, or a later step
    // could take it for part of this update.
    WriteFile(m_home / "data/tmp/v5/missing.bin", "left by an earlier run");
    UpdateDownload download(Dictionary("v5", {{100, "missing.bin"}, {5000, "present.bin"}}),
                            m_server.Connection(m_home.path(), "http"), m_view);
    // One missing file makes the whole result a failure, even though the other file arrives.
    EXPECT_EQ(RunToEnd(download), UpdateDownload::kFailed);
    // The access log shows the address as it was sent, with %5C between folder and file, and the
    // status after it. Four lines mean one first try and three repeats.
    EXPECT_EQ(m_server.CountRequests("v5%5Cmissing.bin HTTP/1.1\" 404"), 4) << m_server.AccessLog();
    EXPECT_EQ(m_server.CountRequests("v5%5Cpresent.bin HTTP/1.1\" 200"), 1);
    EXPECT_TRUE(SameBytes(m_home / "data/tmp/v5/present.bin", present));
    EXPECT_EQ(FilesBelow(m_home / "data/tmp/v5"), std::vector<std::string>{"present.bin"});
}

TEST_F(UpdateDownloadTest, ServerCredentialsAreNeverSent)
{
    m_server.ServeUpdateFile("private", "secret.bin", 100);
    UpdateDownload download(Dictionary("private", {{100, "secret.bin"}}), m_server.Connection(m_home.path(), "http"),
                            m_view);
    EXPECT_EQ(RunToEnd(download), UpdateDownload::kFailed);
    // nginx logs the user of a Basic login in the third field and a dash when none was sent. If
    // lines with the dash are as many as the GET requests, no request carried a user name.
    EXPECT_EQ(m_server.CountRequests("127.0.0.1 - - ["), m_server.CountRequests("GET"));
    EXPECT_EQ(m_server.CountRequests("private%5Csecret.bin HTTP/1.1\" 401"), 4) << m_server.AccessLog();
}

TEST_F(UpdateDownloadTest, NamesThatAreNotPlainAreRefusedWithoutARequest)
{
    m_server.ServeUpdateFile("v5", "ok.bin", 10);
    const std::vector<std::string> names = {"../x", "/etc/x", "a\\..\\..\\x", ".", "", "c:x"};
    std::vector<UpdateFileEntry> files;
    // The listed size of 10 is acceptable, so the name is left as the one reason for a refusal.
    for (const auto& name : names) files.push_back({10, name});
    files.push_back({10, "ok.bin"});
    const UpdateLog log(m_home / "update.log");
    UpdateDownload download(Dictionary("v5", files), m_server.Connection(m_home.path(), "http"), m_view, log);
    EXPECT_EQ(RunToEnd(download), UpdateDownload::kFailed);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_FALSE(download.FileArrived(static_cast<int>(i)));
    // Each refusal names its entry.
    std::string expected;
    // The lines come in the order of the dictionary. The empty name leaves two blanks before the
    // bracket.
    for (const auto& name : names) expected += "PLENK Updater App: Not downloaded: " + name + " (not one plain name)\n";
    // The log is compared whole, so it also shows that ok.bin, which arrives, adds no line.
    EXPECT_EQ(ReadFile(m_home / "update.log"), expected);
    // ok.bin was added after the six refused names, so its index is 6.
    EXPECT_TRUE(download.FileArrived(static_cast<int>(names.size())));
    EXPECT_EQ(m_server.CountRequests("GET"), 1) << m_server.AccessLog();
    EXPECT_EQ(FilesBelow(m_home / "data/tmp"), std::vector<std::string>{"v5/ok.bin"});
    // Places where a name with parent steps could have ended up if it had been joined to the
    // folder.
    for (const char* outside : {"data/tmp/x", "data/x", "x"}) EXPECT_FALSE(fs::exists(m_home / outside)) << outside;

    // An update directory that leaves the temporary folder: no file is tried.
    UpdateDownload outside(Dictionary("..", {{10, "ok.bin"}}), m_server.Connection(m_home.path(), "http"), m_view,
                           log);
    // A refused directory name gives an empty folder, and with it no file of the list can have a
    // local path.
    EXPECT_EQ(outside.UpdateFolder(), "");
    EXPECT_EQ(RunToEnd(outside), UpdateDownload::kFailed);
    EXPECT_NE(ReadFile(m_home / "update.log")
                  .find("Not downloaded: ok.bin (the update folder is not one plain name)"),
              std::string::npos);
    // The one request is still that of ok.bin from the first download, since both used the same
    // server.
    EXPECT_EQ(m_server.CountRequests("GET"), 1);
    EXPECT_FALSE(fs::exists(m_home / "data/ok.bin"));
}

TEST_F(UpdateDownloadTest, CutStalledAndUnwritableBodiesLeaveNothing)
{
    // The default time-outs are shared by the whole process. They are saved here and put back
    // after the silent server, so other tests keep their own limits.
    HttpComm::Timeouts saved = HttpComm::DefaultTimeouts();
    HttpComm::SetDefaultTimeouts({2000, 2000, 2000});
    UpdateConnection connection = m_server.Connection(m_home.path(), "http");
    const std::string folder = m_home / "data/tmp/v5";

    // A body cut before its Content-Length.
    CannedHttpServer cutting("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'));
    // Only the port is changed, so the download asks the canned server with the other settings
    // unchanged.
    connection.server.port = std::to_string(cutting.port());
    UpdateDownload cut(Dictionary("v5", {{100000, "cut.bin"}}), connection, m_view);
    EXPECT_EQ(RunToEnd(cut), UpdateDownload::kFailed);
    // A body that ends too early counts as a failed attempt and is tried again like a 404, four
    // requests in all.
    EXPECT_EQ(cutting.requests().size(), 4u);
    EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{});

    // A server that never answers: each attempt ends by its time-out.
    SilentServer silent;
    connection.server.port = std::to_string(silent.port());
    auto start = std::chrono::steady_clock::now();
    UpdateDownload stalled(Dictionary("v5", {{10, "stalled.bin"}}), connection, m_view);
    EXPECT_EQ(RunToEnd(stalled), UpdateDownload::kFailed);
    // The bound is wide on purpose: it has to tell the short time-outs from a wait without end,
    // not to measure them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{});
    HttpComm::SetDefaultTimeouts(saved);

    // A full disk, as a file size limit: the write fails, the attempt with it.
    m_server.ServeUpdateFile("v5", "large.bin", 1 << 20);
    // Taken anew, because the port in the old one still points at the silent server.
    connection = m_server.Connection(m_home.path(), "http");
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write fails with an error instead, as on a full disk.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered, so it can be raised again without special rights. It holds
    // for every file this process writes, which is why the 1 MiB file to be served is created
    // before.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    UpdateDownload full(Dictionary("v5", {{1 << 20, "large.bin"}}), connection, m_view);
    int result = RunToEnd(full);
    // The limit goes back before the signal handler and before the checks. The other way round, a
    // large write in between could end the process.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, UpdateDownload::kFailed);
    // A failed write uses up an attempt just as a failed transfer does, so the file is asked for
    // four times.
    EXPECT_EQ(m_server.CountRequests("v5%5Clarge.bin"), 4);
    EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{});
}

// A listed 60-byte file sent one byte at a time: every byte restarts the idle
// limit, so only the rate floor ends it, after one window (shortened here).
// The update goes no further: neither another attempt nor the next file.
TEST_F(UpdateDownloadTest, ADrippingServerIsEndedByTheRateFloorWithItsCause)
{
    // One byte every 100 ms would need 6 s for the 60 bytes. The floor set below asks for 1024
    // bytes in 1000 ms, and in that time about ten arrive.
    StreamingServer dripping("HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n", 1, std::chrono::milliseconds(100),
                             std::chrono::seconds(30));
    UpdateConnection connection = m_server.Connection(m_home.path(), "http");
    connection.server.port = std::to_string(dripping.port());
    connection.rateFloor = {1024, std::chrono::milliseconds(1000)};
    // The second file is there to show that the download stops: after an ordinary failure, such as
    // a 404, the next file would be tried.
    UpdateDownload download(Dictionary("v5", {{60, "drip.bin"}, {60, "next.bin"}}), connection, m_view,
                            UpdateLog(m_home / "update.log"));
    EXPECT_EQ(RunToEnd(download), UpdateDownload::kFailed);
    EXPECT_EQ(dripping.accepted(), 1) << "the file was tried again or the next one asked for";
    // Fewer than 60 bytes sent means that the client ended the transfer while the body was still
    // coming.
    EXPECT_LT(dripping.sent(), 60u);
    const std::string cause = "the transfer stayed below 1024 bytes/s over 1000 ms (";
    // The text is compared up to the opening bracket, because the byte count after it depends on
    // timing. A result of 0 means that the cause starts with the file name.
    EXPECT_EQ(download.FailureCause().rfind("drip.bin: " + cause, 0), 0u) << download.FailureCause();
    const std::string log = ReadFile(m_home / "update.log");
    EXPECT_NE(log.find("PLENK Updater App: Not downloaded: drip.bin (" + cause), std::string::npos) << log;
    // The remaining file is next.bin. The log has to say that it was not fetched, since it gets no
    // attempt of its own.
    EXPECT_NE(log.find("PLENK Updater App: The remaining 1 update file(s) are not fetched"), std::string::npos) << log;
    EXPECT_EQ(FilesBelow(m_home / "data/tmp/v5"), std::vector<std::string>{});
}
