/*
 * Runs real transfers against servers on the loopback address and compares the received files,
 * their digests and the servers' own logs with what was served. The fixture starts an nginx over
 * the folder files; a test puts a file there and fetches it into work through a CdnDownload.
 * Session fields are set before the download that uses them is built. Several tests leave a part
 * in the temporary file and let a new request, or the socket route, carry on from its length,
 * since both routes work on the same file. Splitting a URL is tested without a server.
 */
#include "core/http/HttpComm.h"
#include "download/transfer/CdnDownload.h"
#include "download/transfer/SocketDownload.h"
#include "download/workflow/RouteFallBack.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace plenk;
using namespace plenk::test;

namespace {

// nginx serving a folder, behind Basic authentication for /private/.
class CdnDownloadTest : public ::testing::Test {
protected:
    // The order matters: the password file and the port must exist before nginx starts, and Host()
    // is right only once the port is chosen. The assertions stop a test here if the server is not
    // up, rather than let it fail later for an unclear reason.
    void SetUp() override
    {
        const std::string d = conf.path();
        int status = 0;
        // The hash contains dollar signs. It comes out of a command substitution inside double
        // quotes, so the shell does not expand them a second time.
        RunCommand("printf 'u:%s\\n' \"$(openssl passwd -apr1 p)\" > '" + d + "/htpasswd'", &status);
        ASSERT_EQ(status, 0);
        port = FreeLoopbackPort();
        std::filesystem::create_directories(files / "private");
        nginx = StartNginx(d, port,
                           "  root " + files.path() +
                               ";\n"
                               "  location /private/ { auth_basic cdn; auth_basic_user_file " +
                               d + "/htpasswd; }\n");
        ASSERT_TRUE(nginx->running()) << ReadFile(conf / "error.log");
        session.agentToken = "TOKEN-CDN-0001";
        session.receiveBufferSize = 64 * 1024;
        session.cdnHost = Host();
    }

    // The caller passes the download in, so that several fetches can share one object and its
    // ReceivedMd5() can be read afterwards.
    static TransferResult Fetch(CdnDownload& cdn, const std::string& url, const std::string& localPath,
                                std::int64_t size)
    {
        TransferFile file;
        file.cdnUrl = url;
        file.localPath = localPath;
        file.fileSize = size;
        return cdn.Transfer(file);
    }

    // song.wav as the socket route asks the local service for it.
    static TransferFile SocketSong(const LocalService& service, const std::string& localPath, std::int64_t size)
    {
        TransferFile file;
        file.serverHost = "127.0.0.1";
        file.serverPort = std::to_string(service.downloadPort());
        file.serverFileName = "song.wav";
        file.metaTypeId = 1;
        file.fileSize = size;
        file.localPath = localPath;
        return file;
    }

    // Returns the size so that a test can announce exactly what it has served, or deliberately
    // serve less than it announces.
    std::int64_t Serve(const std::string& name, std::int64_t size)
    {
        WriteRandomFile(files / name, size);
        return size;
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port); }

    // Members are destroyed in reverse order, so nginx goes before the folders it serves from and
    // logs to. Keep the folders declared first.
    TempDir conf, files, work;
    int port = 0;
    std::unique_ptr<ServerProcess> nginx;
    TransferSession session;
    CancelToken cancel;
};

}  // namespace

TEST(CdnUrl, PartsAndSchemes)
{
    struct Case {
        const char* url;
        CdnUrlParts parts;
    } cases[] = {
        {"http://u:p@cdn.test/a/b.wav", {"http", "u", "p", "cdn.test", "", "/a/b.wav"}},
        {"http://cdn.test/a/b:c@d.wav", {"http", "", "", "cdn.test", "", "/a/b:c@d.wav"}},
        {"https://cdn.test/a/b.wav", {"https", "", "", "cdn.test", "", "/a/b.wav"}},
        {"HTTPS://u:p@cdn.test:8443/a.wav?x=1", {"https", "u", "p", "cdn.test", "8443", "/a.wav?x=1"}},
        {"http://u:p:q@cdn.test", {"http", "u", "p:q", "cdn.test", "", ""}},
    };
    for (const auto& c : cases) {
        auto parts = SplitCdnUrl(c.url);
        EXPECT_EQ(parts.scheme, c.parts.scheme) << c.url;
        EXPECT_EQ(parts.user, c.parts.user) << c.url;
        EXPECT_EQ(parts.password, c.parts.password) << c.url;
        EXPECT_EQ(parts.host, c.parts.host) << c.url;
        EXPECT_EQ(parts.port, c.parts.port) << c.url;
        EXPECT_EQ(parts.path, c.parts.path) << c.url;
    }
}

TEST_F(CdnDownloadTest, WithUrlCredentialsAndWithout)
{
    // The file lies under private/, so only a request with the right user and password can get it.
    auto size = Serve("private/song.wav", 5 << 20);
    CdnDownload cdn(session, cancel, nullptr);
    ASSERT_EQ(Fetch(cdn, "http://u:p@" + Host() + "/private/song.wav", work / "a.tmp", size), TransferResult::Done);
    EXPECT_EQ(Md5sum(work / "a.tmp"), Md5sum(files / "private/song.wav"));

    EXPECT_EQ(Fetch(cdn, "http://u:wrong@" + Host() + "/private/song.wav", work / "b.tmp", size),
              TransferResult::Failed);
    // file_size() throws when the file is missing, so this line also needs the failed transfer to
    // have created b.tmp, with nothing in it.
    EXPECT_EQ(std::filesystem::file_size(work / "b.tmp"), 0u) << "a 401's body is never written";
    EXPECT_EQ(Fetch(cdn, "http://cdn.example/missing.wav", work / "c.tmp", size), TransferResult::Failed);
    // Only http and https are routes to the CDN; another scheme fails even though the host is the
    // right one.
    EXPECT_EQ(Fetch(cdn, "ftp://" + Host() + "/song.wav", work / "d.tmp", size), TransferResult::Failed);
}

TEST_F(CdnDownloadTest, CredentialsNeverGoInTheClearToAnotherHost)
{
    auto size = Serve("private/song.wav", 1 << 20);
    CdnDownload cdn(session, cancel, nullptr);
    // The URL names another host than the CDN host of the session: the
    // right credentials stay here, so the server answers 401.
    EXPECT_EQ(Fetch(cdn, "http://u:p@cdn.example/private/song.wav", work / "a.tmp", size), TransferResult::Failed);
    EXPECT_EQ(Fetch(cdn, "http://u:p@127.0.0.1:1/private/song.wav", work / "b.tmp", size), TransferResult::Failed);
    std::string access = ReadFile(conf / "access.log");
    // This shows that the requests did reach the server. Without it the next check would also pass
    // on an empty log.
    EXPECT_NE(access.find("\" 401 "), std::string::npos) << access;
    // In nginx's usual log format the user name stands between " - " and " [", and a request
    // without one shows a dash there.
    EXPECT_EQ(access.find(" - u ["), std::string::npos) << "no request carried the user: " << access;
    // The counter-check: with the session's own host in the URL the same credentials are sent. It
    // comes after the log was read, because this request does put the user name into it.
    EXPECT_EQ(Fetch(cdn, "http://u:p@" + Host() + "/private/song.wav", work / "c.tmp", size), TransferResult::Done);
}

// The CDN over https: the certificate is verified against the trusted CA and
// the host name, and the URL's credentials may then go to the session's host.
TEST_F(CdnDownloadTest, HttpsIsVerified)
{
    const std::string d = conf.path();
    // Has to run before nginx starts, whose configuration below names the certificate and key made
    // here.
    ASSERT_TRUE(MakeTestCa(d));
    // A folder of its own gives the TLS server its own access.log, apart from that of the
    // fixture's nginx; the password file is shared.
    TempDir tlsConf;
    int tlsPort = FreeLoopbackPort();
    auto tls = StartNginx(tlsConf.path(), tlsPort,
                          "  server_name localhost;\n  ssl_certificate " + d + "/server.pem; ssl_certificate_key " + d +
                              "/server.key;\n  root " + files.path() +
                              ";\n  location /private/ { auth_basic cdn; "
                              "auth_basic_user_file " +
                              d + "/htpasswd; }\n",
                          " ssl");
    ASSERT_TRUE(tls->running()) << ReadFile(tlsConf / "error.log");
    auto size = Serve("private/clip.mp4", 2 << 20);

    session.cdnHost = "localhost:" + std::to_string(tlsPort);
    // OpenSSL takes its default trusted certificates from the file named here. The variable holds
    // for the whole process, so it is removed again below, which is also what makes the last
    // block's CA unknown.
    setenv("SSL_CERT_FILE", (conf / "ca.pem").c_str(), 1);
    {
        CdnDownload cdn(session, cancel, nullptr);
        // The URL names another host than the session, as in the plain http test, yet the
        // credentials are sent: without them /private/ would answer 401 and the transfer could not
        // be Done.
        ASSERT_EQ(Fetch(cdn, "https://u:p@cdn.example/private/clip.mp4", work / "a.tmp", size), TransferResult::Done);
        EXPECT_EQ(Md5sum(work / "a.tmp"), Md5sum(files / "private/clip.mp4"));
        // The plain scheme to a TLS port, and TLS to a name the certificate does not carry, both fail.
        EXPECT_EQ(Fetch(cdn, "http://cdn.example/private/clip.mp4", work / "b.tmp", size), TransferResult::Failed);
    }
    session.cdnHost = "127.0.0.1:" + std::to_string(tlsPort);
    {
        CdnDownload cdn(session, cancel, nullptr);
        EXPECT_EQ(Fetch(cdn, "https://u:p@cdn.example/private/clip.mp4", work / "c.tmp", size), TransferResult::Failed);
    }
    unsetenv("SSL_CERT_FILE");
    {
        // Back to the name that verified before, so that only the missing trust in the CA can make
        // this fetch fail.
        session.cdnHost = "localhost:" + std::to_string(tlsPort);
        CdnDownload untrusted(session, cancel, nullptr);
        EXPECT_EQ(Fetch(untrusted, "https://u:p@cdn.example/private/clip.mp4", work / "d.tmp", size),
                  TransferResult::Failed);
    }
    std::string access = ReadFile(tlsConf / "access.log");
    // find() and rfind() meet at one position when the log has a single such line. That there is
    // one at all follows from the Done asserted in the first block.
    EXPECT_EQ(access.find("clip.mp4 HTTP/1.1\" 200"), access.rfind("clip.mp4 HTTP/1.1\" 200"))
        << "only the verified request got the file: " << access;
}

TEST_F(CdnDownloadTest, ResumesWithRangeAndHandsOverToTheSocketRoute)
{
    auto size = Serve("song.wav", 3 << 20);
    std::string whole = ReadFile(files / "song.wav");
    // The part is a true beginning of the file, 1234567 of 3145728 bytes. Its length is the only
    // record of how far the earlier attempt came.
    WriteFile(work / "r.tmp", whole.substr(0, 1234567));
    CdnDownload cdn(session, cancel, nullptr);
    ASSERT_EQ(Fetch(cdn, "http://cdn.example/song.wav", work / "r.tmp", size), TransferResult::Done);
    EXPECT_EQ(ReadFile(work / "r.tmp"), whole);
    // A download from the first byte would give the same file, so only the status 206 proves that
    // the part was used.
    EXPECT_NE(ReadFile(conf / "access.log").find(" 206 "), std::string::npos);

    // The CDN's copy is shorter than announced: the route fails and keeps what
    // came; the socket route then continues from there.
    WriteFile(files / "short.wav", whole.substr(0, 2000000));
    ASSERT_EQ(Fetch(cdn, "http://cdn.example/short.wav", work / "s.tmp", size), TransferResult::Failed);
    EXPECT_EQ(std::filesystem::file_size(work / "s.tmp"), 2000000u);

    TempDir served;
    // The socket server has the file only as song.wav. The part left by short.wav fits it, because
    // both begin with the same 2000000 bytes.
    std::filesystem::copy_file(files / "song.wav", served / "song.wav");
    LocalService service(served.path());
    SocketDownload socket(session, cancel, nullptr);
    ASSERT_EQ(socket.Transfer(SocketSong(service, work / "s.tmp", size)), TransferResult::Done);
    EXPECT_EQ(ReadFile(work / "s.tmp"), whole);
}

// The digest taken while receiving covers the part an earlier attempt left
// on disk, read back from the file, so a damaged part shows in it.
TEST_F(CdnDownloadTest, AResumedTransfersDigestCoversThePartOnDisk)
{
    auto size = Serve("song.wav", 3 << 20);
    // served is the digest of the file as the server has it, the value a delivery would be
    // compared with.
    const std::string whole = ReadFile(files / "song.wav"), served = Md5sum(files / "song.wav");
    TempDir socketFiles;
    std::filesystem::copy_file(files / "song.wav", socketFiles / "song.wav");
    LocalService service(socketFiles.path());
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged part" : "intact part");
        std::string part = whole.substr(0, 1234567);
        // The exclusive or always changes the byte, and the length stays the same. The transfer
        // therefore resumes at 1234567 as for an intact part and ends as Done, and only the digest
        // can tell.
        if (damaged) part[1000] ^= 0x55;
        WriteFile(work / "c.tmp", part);
        CdnDownload cdn(session, cancel, nullptr);
        ASSERT_EQ(Fetch(cdn, "http://cdn.example/song.wav", work / "c.tmp", size), TransferResult::Done);

        WriteFile(work / "s.tmp", part);
        SocketDownload socket(session, cancel, nullptr);
        ASSERT_EQ(socket.Transfer(SocketSong(service, work / "s.tmp", size)), TransferResult::Done);

        for (const auto& [digest, path] :
             {std::pair{cdn.ReceivedMd5(), work / "c.tmp"}, std::pair{socket.ReceivedMd5(), work / "s.tmp"}}) {
            // The digest must describe the file on disk even when that file is damaged.
            EXPECT_EQ(digest, Md5sum(path)) << path;
            // Both sides are truth values: for the intact part the digests are equal, for the
            // damaged one they must differ. A digest of the newly received bytes alone would fail
            // in both rounds.
            EXPECT_EQ(digest == served, !damaged) << path;
        }
    }
}

TEST_F(CdnDownloadTest, CancelEndsTheTransfer)
{
    auto size = Serve("big.wav", 20 << 20);
    // At 1 MiB per second the 20 MiB would take about 20 seconds, so an end within 5 seconds can
    // only come from the cancel.
    session.speedLimitBytesPerSecond = 1 << 20;
    CdnDownload cdn(session, cancel, nullptr);
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.Request();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(cdn, "http://cdn.example/big.wav", work / "big.tmp", size), TransferResult::Cancelled);
    // A thread that is still joinable when it is destroyed ends the program. The check before this
    // is an EXPECT, which does not return early, so the join is always reached.
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A body that goes on past the listed size ends the transfer before the
// extra byte is written; one that stops coming ends at the time-out without
// progress, and the log names that cause.
TEST_F(CdnDownloadTest, AnEndlessBodyStopsAtTheListedSizeAndAStallNamesItsTimeOut)
{
    // These defaults apply to the whole process and are put back at the end of the test. The 500
    // is far below the stalled server's pause of 5000 ms, so the time-out comes first.
    HttpComm::SetDefaultTimeouts({60000, 30000, 500});
    const struct {
        const char* name;
        std::size_t pieceBytes;
        std::chrono::milliseconds pause;
        std::string logged;
    } cases[] = {
        {"endless", 64 << 10, std::chrono::milliseconds(0), "The CDN sent more bytes than the announced size"},
        {"stalled", 1000, std::chrono::milliseconds(5000), "Download Error 42 has occurred! (no progress within the time-out)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The header promises far more than the 100000 bytes the caller lists, and the listed size
        // is the one that counts. In the endless case the second piece of 65536 bytes already
        // passes it: 131072 against 100000.
        StreamingServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n", c.pieceBytes, c.pause,
                               std::chrono::seconds(10));
        session.cdnHost = "127.0.0.1:" + std::to_string(server.port());
        CdnDownload cdn(session, cancel, nullptr);
        const std::string local = work / (std::string(c.name) + ".tmp");
        EXPECT_EQ(Fetch(cdn, "http://" + session.cdnHost + "/file", local, 100000), TransferResult::Failed);
        // At most, not exactly: the stalled server stops well short of the listed size.
        EXPECT_LE(std::filesystem::file_size(local), 100000u);
        EXPECT_TRUE(log.contains(c.logged)) << log.all();
    }
    HttpComm::SetDefaultTimeouts({});
}

TEST_F(CdnDownloadTest, RouteChoiceTriesTheCdnThenTheSocketServer)
{
    auto size = Serve("route.wav", 2 << 20);
    std::string whole = ReadFile(files / "route.wav");
    WriteFile(files / "short.wav", whole.substr(0, 700000));  // the CDN's copy is cut short
    TempDir served;
    std::filesystem::copy_file(files / "route.wav", served / "route.wav");
    LocalService service(served.path());

    CdnDownload cdn(session, cancel, nullptr);
    SocketDownload socket(session, cancel, nullptr);
    // The first route is left out, so the delivery begins with the CDN and has the socket server
    // as its second choice.
    DeliveryRoutes routes{nullptr, &cdn, &socket};

    // The item carries the data for both routes, the URL for the CDN and host, port and file name
    // for the socket server. Which one is used is left to TransferDelivery().
    DownloadItem item;
    item.MetaTypeID = 1;
    item.FileSize = static_cast<double>(size);
    item.ManagerDownloadHost = "127.0.0.1";
    item.ManagerDownloadPort = std::to_string(service.downloadPort());
    item.server_file_name = "route.wav";
    item.DevoVovarUrl = "http://cdn.example/route.wav";
    item.temporary_path = work / "whole.tmp";
    ASSERT_EQ(TransferDelivery(item, session, routes, cancel), TransferResult::Done);
    EXPECT_EQ(ReadFile(item.temporary_path), whole);
    EXPECT_TRUE(service.requestsOf("socket-download").empty()) << "the CDN had it all";

    // Only the CDN's source and the target path change. The CDN now ends at 700000 of 2097152
    // bytes, fails, and leaves its part for the socket route.
    item.DevoVovarUrl = "http://cdn.example/short.wav";
    item.temporary_path = work / "short.tmp";
    ASSERT_EQ(TransferDelivery(item, session, routes, cancel), TransferResult::Done);
    EXPECT_EQ(ReadFile(item.temporary_path), whole);
    auto requests = service.requestsOf("socket-download");
    ASSERT_EQ(requests.size(), 1u);
    // The offset travels as text with six decimals, so the comparison is with that form and not
    // with a plain number.
    EXPECT_EQ(requests[0]["fields"]["fileOffset"], "700000.000000") << "the socket route goes on from the CDN's part";
}

// A CDN that answers every resume with a part starting 1000 bytes early.
TEST_F(CdnDownloadTest, PartStartingElsewhereRestartsFromTheFirstByte)
{
    const std::int64_t size = 300000;
    WriteRandomFile(files / "shifted.wav", size);
    // Asked for bytes=100000-, the script answers 206 from byte 99000. Appended to the part, that
    // would repeat 1000 bytes, so the start named in Content-Range has to be compared with the
    // offset asked for. A request without a Range gets the whole file, and each request leaves one
    // line in the log.
    const std::string script = conf / "shifted_cdn.py";
    WriteFile(script, R"(import http.server, sys
data = open(sys.argv[2], "rb").read()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        asked = self.headers.get("Range")
        with open(sys.argv[3], "a") as log:
            log.write((asked or "-") + "\n")
        if asked:
            start = max(0, int(asked.split("=")[1].split("-")[0]) - 1000)
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        else:
            start = 0
            self.send_response(200)
        self.send_header("Content-Length", str(len(data) - start))
        self.end_headers()
        self.wfile.write(data[start:])
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
)");
    int shiftedPort = FreeLoopbackPort();
    ServerProcess server({"python3", script, std::to_string(shiftedPort), files / "shifted.wav", conf / "asked.log"},
                         shiftedPort);
    ASSERT_TRUE(server.running());

    std::string whole = ReadFile(files / "shifted.wav");
    WriteFile(work / "shifted.tmp", whole.substr(0, 100000));
    session.cdnHost = "127.0.0.1:" + std::to_string(shiftedPort);
    CdnDownload cdn(session, cancel, nullptr);
    ASSERT_EQ(Fetch(cdn, "http://cdn.example/shifted.wav", work / "shifted.tmp", size), TransferResult::Done);
    // The old part has to be dropped before the fresh answer is written; the 300000 bytes appended
    // to it would give 400000.
    EXPECT_EQ(ReadFile(work / "shifted.tmp"), whole);
    EXPECT_EQ(cdn.ReceivedMd5(), Md5sum(files / "shifted.wav")) << "the digest starts afresh too";
    EXPECT_EQ(ReadFile(conf / "asked.log"), "bytes=100000-\n-\n") << "the resume, then a fresh request";
}
