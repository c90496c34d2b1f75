// The three network checks against the local service: its web operation,
// its socket download server and its single-connection upload server.
#include "core/transfer/SingleConnectionUpload.h"
#include "core/transfer/UploadSocketProtocol.h"
#include "diagnostic/logic/DiagnosticChecks.h"
#include "tests/diagnostic/DiagnosticFixture.h"
#include "tests/diagnostic/TrickleServer.h"
#include "tests/support/ServerProcess.h"

#include <filesystem>
#include <functional>
#include <future>
#include <gmock/gmock.h>

using namespace plenk;
using namespace plenk::diag;
using namespace plenk::test;
using ::testing::HasSubstr;

namespace {

class DiagnosticChecksTest : public DiagnosticTest {
protected:
    DiagnosticChecksTest() : m_checks(Service(), *m_log, ShortTimings()) { m_checks.SetTestFile(m_tmp / "test.txt"); }

    std::string Log() const { return ReadFile(m_log->Path()); }

    DiagnosticChecks m_checks;
};

TEST_F(DiagnosticChecksTest, HealthyServicesPassAndTheUploadedFileArrivesWhole)
{
    ASSERT_TRUE(m_checks.TestWebService());
    EXPECT_EQ(m_checks.Configuration().downloadSocketPort, std::to_string(m_service->downloadPort()));
    ASSERT_TRUE(m_checks.TestDownloadService());
    EXPECT_EQ(ReadFile(m_tmp / "test.txt"), kTestBytes);
    ASSERT_TRUE(m_checks.TestUploadService()) << Log();

    auto download = Requests("socket-download");
    ASSERT_EQ(download.size(), 1u);
    EXPECT_THAT(download[0]["request_line"].get<std::string>(),
                HasSubstr("/<downloadAsset><agentToken>9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C</agentToken>"
                          "<metaTypeID>2431</metaTypeID><filename>PlenkDiagnosticTest.txt</filename>"
                          "<fileOffset>0.00</fileOffset><fileLocationID>0</fileLocationID><product>4</product>"
                          "<environment>MUSIC</environment></downloadAsset> HTTP/1.0"));
    auto blocks = Requests("award_upload_request");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["length"], 2048);
    EXPECT_TRUE(blocks[0]["padding_is_zero"].get<bool>());
    std::string text = blocks[0]["text"];
    EXPECT_EQ(text.rfind("POST http://127.0.0.1:" + std::to_string(m_service->awardPort()) + "/<uploadAsset>", 0), 0u);
    EXPECT_THAT(text, HasSubstr("<fileOffset>0.00</fileOffset><extension>.txt</extension><fileSize>25</fileSize>"
                                "<dataSize>65536</dataSize></uploadAsset> HTTP/1.0\r\n\r\n"));
    auto stored = Requests("award_upload_stored");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["md5"], Md5sum(m_data / "PlenkDiagnosticTest.txt"));
    // The token never shows unmasked in the result log.
    EXPECT_THAT(Log(), ::testing::Not(HasSubstr("9B2E4C1A-7D3F")));
}

TEST_F(DiagnosticChecksTest, DownloadMustBeExactlyTwentyFiveBytes)
{
    ASSERT_TRUE(m_checks.TestWebService());
    m_service->setSocketFaults({{"extra", 1}});
    EXPECT_FALSE(m_checks.TestDownloadService());
    std::string log = Log();
    EXPECT_THAT(log, HasSubstr("DIAGNOSE ERROR : PLENK Download Service : DlgDownload: recv failed 0\n"));
    EXPECT_THAT(log, HasSubstr("DIAGNOSE ERROR : PLENK Download Service : DlgDownload: File Not Available: "
                               "PlenkDiagnosticTest.txt\n"));
    EXPECT_EQ(Requests("socket-download").size(), 2u);  // the first and the restarted connection
}

// A service that never stops sending cannot fill the disk: the check reads
// a little over the expected size, then fails.
TEST_F(DiagnosticChecksTest, DownloadStopsReadingAServiceThatSendsWithoutEnd)
{
    ASSERT_TRUE(m_checks.TestWebService());
    m_service->setSocketFaults({{"extra", 1LL << 40}});
    EXPECT_FALSE(m_checks.TestDownloadService());
    const auto size = std::filesystem::file_size(m_tmp / "test.txt");
    EXPECT_GT(size, 25u);
    EXPECT_LE(size, 25u + 4096u);
    EXPECT_THAT(Log(), HasSubstr("DIAGNOSE ERROR : PLENK Download Service : The service sent more than the 25 bytes "
                                 "of the test file: reading stopped.\n"));
}

TEST_F(DiagnosticChecksTest, UnreachableDownloadServerWritesBothEntries)
{
    ScriptConfiguration(Configuration("9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C", "127.0.0.1", "PlenkDiagnosticTest.txt",
                                      FreeLoopbackPort()));
    ASSERT_TRUE(m_checks.TestWebService());
    EXPECT_FALSE(m_checks.TestDownloadService());
    std::string log = Log();
    EXPECT_THAT(log, HasSubstr("DIAGNOSE FATAL : PLENK Download Service : Unable to connect to server 111\n"));
    EXPECT_THAT(log, HasSubstr("DIAGNOSE FATAL : PLENK Download Service : Message Format <downloadAsset>"
                               "<agentToken>9B2E...</agentToken>"));
}

// Values from the network go into requests only in the form they must have.
TEST_F(DiagnosticChecksTest, UnusableServiceValuesFailTheCheckWithNothingSent)
{
    const std::string token = "9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C";
    struct Case {
        std::string token, host, file, refused;
    } cases[] = {
        {token, "127.0.0.1\r\nX-Injected: 1", "PlenkDiagnosticTest.txt", "downloadSocketHost"},
        {token, "localhost", "PlenkDiagnosticTest.txt", "downloadSocketHost"},
        {token, "127.0.0.1", "../etc/passwd", "fileName"},
        {token, "127.0.0.1", "a</filename><x>", "fileName"},
        {"9B2E4C1A<x>", "127.0.0.1", "PlenkDiagnosticTest.txt", "socketGuid"},
    };
    for (const auto& c : cases) {
        ScriptConfiguration(Configuration(c.token, c.host, c.file));
        ASSERT_TRUE(m_checks.TestWebService());
        EXPECT_FALSE(m_checks.TestDownloadService()) << c.refused;
        EXPECT_THAT(Log(), HasSubstr("The web service's " + c.refused + " is not usable: nothing sent."));
    }
    EXPECT_TRUE(Requests("socket-download").empty());
    // The upload refuses a bad token before connecting too.
    EXPECT_FALSE(m_checks.TestUploadService());
    EXPECT_TRUE(Requests("award_upload_request").empty());
}

TEST_F(DiagnosticChecksTest, ConfigurationValuesAreTheFirstOccurrenceInAnyOrder)
{
    auto values = DiagnosticChecks::ReadConfiguration(
        "<x><fileName>b.txt</fileName><socketGuid>G1</socketGuid><socketGuid>G2</socketGuid>"
        "<uploadSocketHost>1.2.3.4</uploadSocketHost></x>");
    EXPECT_EQ(values.socketGuid, "G1");
    EXPECT_EQ(values.fileName, "b.txt");
    EXPECT_EQ(values.uploadSocketHost, "1.2.3.4");
    EXPECT_EQ(values.uploadSocketPort, "");
    // Escaped tags (an enveloped reply) give nothing.
    EXPECT_EQ(DiagnosticChecks::ReadConfiguration("&lt;socketGuid&gt;G&lt;/socketGuid&gt;").socketGuid, "");
}

// The service's replies and digests, each with the outcome it must give.
TEST_F(DiagnosticChecksTest, UploadRepliesAndDigests)
{
    struct Case {
        const char* name;
        nlohmann::json faults;
        bool passes;
        size_t blocks;
    } cases[] = {
        {"upper-case digest", {{"digest", "upper"}}, true, 1},
        {"digest in two pieces", {{"digest", "pieces"}}, true, 1},
        {"reply in three pieces", {{"reply_pieces", 3}}, true, 1},
        {"wrong digest", {{"digest", "wrong"}}, false, 1},
        {"closed before the digest", {{"digest", "close"}}, false, 1},
        {"reply starting with 200 ok, three times",
         {{"replies", {"200 OK ack;0 endmsg", "200 ok ack;0 endmsg", "200 Ok ack;0 endmsg"}}},
         false,
         3},
        {"refused once then accepted", {{"replies", {"HTTP/1.0 500 busy endmsg"}}}, true, 2},
    };
    ASSERT_TRUE(m_checks.TestWebService());
    ASSERT_TRUE(m_checks.TestDownloadService());
    for (const auto& c : cases) {
        m_service->reset();
        m_service->setAwardFaults(c.faults);
        EXPECT_EQ(m_checks.TestUploadService(), c.passes) << c.name;
        EXPECT_EQ(Requests("award_upload_request").size(), c.blocks) << c.name;
    }
}

TEST_F(DiagnosticChecksTest, SilentUploadServiceFailsWithinTheReceiveTimeOut)
{
    ASSERT_TRUE(m_checks.TestWebService());
    ASSERT_TRUE(m_checks.TestDownloadService());
    m_service->setAwardFaults({{"stall", 4}});
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_checks.TestUploadService());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_THAT(Log(), HasSubstr("DIAGNOSE FATAL : PLENK Upload Service : Unable to connect to the Upload Service.\n"));
}

// A service that sends one byte in every half second keeps each receive
// within its time-out: each check still ends at its overall deadline.
TEST_F(DiagnosticChecksTest, ATricklingServiceEndsEachCheckAtItsDeadline)
{
    using namespace std::chrono;
    const std::string token = "9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C";
    DiagnosticTimings timings = ShortTimings();
    timings.webDeadline = seconds(3);
    timings.socketDeadline = seconds(3);
    struct Case {
        const char* name;
        std::string head;  // what the service sends before its trickle
        std::function<bool(DiagnosticChecks& checks, int port)> check;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"web", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n",
         [&](DiagnosticChecks&, int port) {
             DiagnosticChecks web({false, "127.0.0.1", std::to_string(port)}, *m_log, timings);
             return web.TestWebService();
         },
         "DIAGNOSE ERROR : WebService : The check did not end within 3 s.\n"},
        {"download", "",
         [&](DiagnosticChecks& checks, int port) {
             ScriptConfiguration(Configuration(token, "127.0.0.1", "PlenkDiagnosticTest.txt", port));
             return checks.TestWebService() && checks.TestDownloadService();
         },
         "DIAGNOSE ERROR : PLENK Download Service : The check did not end within 3 s.\n"},
        {"upload", "",
         [&](DiagnosticChecks& checks, int port) {
             ScriptConfiguration("<socketGuid>" + token +
                                 "</socketGuid><uploadSocketHost>127.0.0.1</uploadSocketHost><uploadSocketPort>" +
                                 std::to_string(port) + "</uploadSocketPort>");
             WriteFile(m_tmp / "test.txt", kTestBytes);
             return checks.TestWebService() && checks.TestUploadService();
         },
         "DIAGNOSE ERROR : PLENK Upload Service : The check did not end within 3 s.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto trickle = std::make_unique<TrickleServer>(c.head, milliseconds(500));
        DiagnosticChecks checks(Service(), *m_log, timings);
        checks.SetTestFile(m_tmp / "test.txt");
        std::filesystem::remove(m_tmp / "test.txt");
        const auto start = steady_clock::now();
        auto result = std::async(std::launch::async, [&] { return c.check(checks, trickle->port()); });
        const bool ended = result.wait_for(seconds(30)) == std::future_status::ready;
        const auto took = steady_clock::now() - start;
        trickle.reset();  // closes its connections: a check still reading ends now
        EXPECT_FALSE(result.get());
        ASSERT_TRUE(ended) << "still running after 30 s";
        // 3 s and the moment the cut takes; a check that is not cut runs past 30 s.
        EXPECT_LT(took, seconds(15));
        EXPECT_THAT(Log(), HasSubstr(c.logged));
    }
}

TEST_F(DiagnosticChecksTest, FailedWebCheckWritesOneFatalEntry)
{
    m_service->setReply("GetDiagnosticConfiguration", "line one\r\nline two", 500, false);
    EXPECT_FALSE(m_checks.TestWebService());
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("DIAGNOSE FATAL : WebService Call Failed. Last Error Code: "));
}

// The web check through a real proxy; the download's request through a
// recording server in the proxy's place; the upload always direct.
TEST_F(DiagnosticChecksTest, ProxyCarriesTheWebAndDownloadChecksButNotTheUpload)
{
    TempDir proxyDir;
    int proxyPort = FreeLoopbackPort();
    const auto tinyproxy = StartTinyProxy(proxyDir.path(), proxyPort, "diag", "s3cret");
    ASSERT_TRUE(tinyproxy->running());

    m_checks.SetProxy({true, "127.0.0.1", std::to_string(proxyPort), "diag", "s3cret"});
    ASSERT_TRUE(m_checks.TestWebService());
    EXPECT_THAT(ReadFile(proxyDir / "tinyproxy.log"), HasSubstr("GetDiagnosticConfiguration"));

    // The socket download server records whatever reaches it: here it plays the proxy.
    m_checks.SetProxy({true, "127.0.0.1", std::to_string(m_service->downloadPort()), "diag", "s3cret"});
    m_checks.TestDownloadService();
    auto download = Requests("socket-download");
    ASSERT_FALSE(download.empty());
    EXPECT_EQ(download[0]["headers"],
              nlohmann::json({"Proxy-Authorization: Basic ZGlhZzpzM2NyZXQ=", "Host: 127.0.0.1"}));

    std::filesystem::remove(m_tmp / "test.txt");
    WriteFile(m_tmp / "test.txt", kTestBytes);
    EXPECT_TRUE(m_checks.TestUploadService());
}

TEST(ServiceValues, GuidShape)
{
    const std::pair<std::string, bool> cases[] = {
        {"9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C", true},
        {"{9b2e4c1a-7d3f-4e5a-8b6c-0d1e2f3a4b5c}", true},
        {"{9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C", false},
        {"9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C}", false},
        {"9B2E4C1A-7D3F-4E5A-8B6C0-D1E2F3A4B5C", false},
        {"9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5G", false},
        {"9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C0", false},
        {"{}", false},
        {"{", false},
        {"", false},
        {std::string(30000, ' '), false},
    };
    for (const auto& [text, guid] : cases) EXPECT_EQ(LooksLikeGuid(text), guid) << text.substr(0, 40);
}

TEST(SingleConnectionUpload, RequestBlockAndReplyRules)
{
    auto block = MakeUploadRequestBlock("POST x HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 2048u);
    EXPECT_EQ(block->find('\0'), 19u);
    EXPECT_FALSE(MakeUploadRequestBlock(std::string(2048, 'a')));
    EXPECT_TRUE(MakeUploadRequestBlock(std::string(2047, 'a')));

    EXPECT_TRUE(IsUploadReplyAccepted("http/1.0 200 ok ack;12 endmsg"));
    EXPECT_FALSE(IsUploadReplyAccepted("200 ok ack;12 endmsg"));
    EXPECT_EQ(UploadReplyOffset("x 200 ok ack;4294967296 endmsg"), 4294967296);
    EXPECT_EQ(UploadReplyOffset("x 200 ok endmsg"), 0);
    EXPECT_EQ(UploadReplyOffset("x ack;12abc endmsg"), 12);
    EXPECT_TRUE(DigestsMatch("0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789ABCDEF"));
    EXPECT_FALSE(DigestsMatch("0123456789abcdef", "0123456789abcdef0123456789abcdef"));
}

}  // namespace
