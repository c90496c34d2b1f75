// The transport against the local service and against a server that never answers.
#include "core/http/HttpComm.h"
#include "core/webservices/WebServices.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/ServiceFixture.h"

#include <chrono>
#include <nlohmann/json.hpp>

using namespace plenk;
using namespace plenk::test;

namespace {

const std::string kPing = "/PLENK.WebApp.Public/Services/AgentServices.asmx/Ping";

class HttpCommTest : public ServiceTest {
protected:
    void TearDown() override
    {
        HttpComm::SetDefaultTimeouts({});
        ServiceTest::TearDown();
    }

    int get(const std::string& path, std::string& reply)
    {
        HttpComm http;
        if (!http.Open(kToken, m_service.host(), std::to_string(m_service.port()))) return -1;
        return http.SendGetRequest(path, reply);
    }

    void scriptRaw(const nlohmann::json& reply)
    {
        long status = 0;
        HttpPost(m_service.baseUrl() + "/__control/reply", reply.dump(), &status);
        ASSERT_EQ(status, 200);
    }

    static double secondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

}  // namespace

TEST_F(HttpCommTest, ReplyKeepsEveryByteAndPostTurnsBlanksIntoPlus)
{
    std::string body("head\0middle\0", 12);
    for (int i = 0; i < 200000; ++i) body += static_cast<char>(i % 128);  // many chunks, zeros among them
    m_service.setReply("Ping", body, 200, false, 1);
    std::string reply = "kept";
    ASSERT_EQ(get(kPing, reply), 1);
    EXPECT_EQ(reply.size(), body.size());
    EXPECT_TRUE(reply == body);

    HttpComm http;
    ASSERT_EQ(http.Open(kToken, m_service.host(), std::to_string(m_service.port())), 1);
    ASSERT_EQ(http.SendPostRequest(kPing, "a=1 2&b=x+y", reply), 1);
    auto posted = m_service.requestsOf("Ping").back();
    EXPECT_EQ(posted["body"], "a=1+2&b=x+y");
    EXPECT_EQ(posted["headers"].value("Content-Type", ""), "application/x-www-form-urlencoded");
}

TEST_F(HttpCommTest, ReplyAboveTheCapFailsWithALogLine)
{
    HttpComm http;
    ASSERT_EQ(http.Open(kToken, m_service.host(), std::to_string(m_service.port())), 1);
    http.m_maxReplyBytes = 64 * 1024;
    std::string reply = "kept";
    m_service.setReply("Ping", std::string(64 * 1024, 'x'), 200, false, 1);
    EXPECT_EQ(http.SendGetRequest(kPing, reply), 1);
    EXPECT_EQ(reply.size(), 64u * 1024);

    reply = "kept";
    m_service.setReply("Ping", std::string(64 * 1024 + 1, 'x'), 200, false, 1);
    EXPECT_EQ(http.SendGetRequest(kPing, reply), 0);
    EXPECT_EQ(reply, "kept");
    EXPECT_TRUE(m_log.contains("ERROR Reply larger than 65536 bytes: refused. @"));

    // The web operations use the default cap of 16 MiB.
    m_log.clear();
    m_service.setReply("GetAgentConfiguration", std::string(HttpComm::kDefaultMaxReplyBytes + 1, 'x'), 200, false, 1);
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), Failure);
    EXPECT_EQ(reply, "kept");
    EXPECT_TRUE(m_log.contains("ERROR Reply larger than 16777216 bytes: refused. @"));
}

TEST_F(HttpCommTest, StatusOtherThan200FailsWithItsLogLineAndSendsNoServerCredentials)
{
    for (int status : {404, 500, 401}) {
        SCOPED_TRACE(status);
        m_service.reset();
        m_log.clear();
        scriptRaw({{"operation", "Ping"},
                   {"status", status},
                   {"body", "challenge body"},
                   {"times", 2},
                   {"headers", {{"WWW-Authenticate", "Basic realm=\"plenk\""}}}});
        std::string reply = "kept";
        EXPECT_EQ(get(kPing, reply), 0);
        EXPECT_EQ(reply, "kept");
        EXPECT_TRUE(m_log.contains("ERROR Error. Status code " + std::to_string(status) + " returned.\n @"));
        auto requests = m_service.requestsOf("Ping");
        ASSERT_EQ(requests.size(), 1u);  // no second try with credentials
        EXPECT_FALSE(requests[0]["headers"].contains("Authorization"));
    }
}

TEST_F(HttpCommTest, SilentServerAndStalledReplyEndWithinTheReceiveTimeout)
{
    HttpComm::SetDefaultTimeouts({60000, 30000, 1000});
    SilentServer silent;
    pointAt("127.0.0.1", silent.port());
    std::string reply = "kept";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), Failure);
    double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 5.0);
    EXPECT_TRUE(m_log.contains("ERROR Error 42 in WinHttpQueryDataAvailable."));
    EXPECT_TRUE(m_log.contains("WEBSERVICES: HTTPGET Failed on GetAgentConfiguration"));

    // The service answers after 4 s: too late. After 0.3 s: in time.
    pointAt(m_service.host(), m_service.port());
    m_service.setReply("GetAgentConfiguration", "<A/>", 200, true, 1, 4.0);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), Failure);
    EXPECT_LT(secondsSince(start), 3.5);
    m_service.setReply("GetAgentConfiguration", "<A/>", 200, true, 1, 0.3);
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), Success);
    EXPECT_NE(reply.find("<A/>"), std::string::npos);
}

// A reply that trickles one byte at a time never trips the wait without
// progress; the overall deadline ends it, for a reply but never for a download.
TEST_F(HttpCommTest, ATricklingReplyEndsAtTheOverallDeadline)
{
    HttpComm::SetDefaultTimeouts({60000, 30000, 1000, 1500});
    StreamingServer trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 1,
                            std::chrono::milliseconds(200), std::chrono::seconds(8));
    pointAt("127.0.0.1", trickle.port());
    std::string reply = "kept";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), Failure);
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 1.4);
    // Ended while the server still sent (it sends 40 bytes in its 8 s), however busy the machine.
    EXPECT_LT(trickle.sent(), 40u);
    EXPECT_EQ(reply, "kept");
    EXPECT_TRUE(m_log.contains("no whole reply within 1500 ms"));

    HttpComm http;
    ASSERT_EQ(http.Open(kToken, "127.0.0.1", std::to_string(trickle.port())), 1);
    HttpComm::StreamedGet get;
    std::size_t received = 0;
    get.onData = [&](const char*, std::size_t size, long) { return (received += size) < 12; };
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(http.SendGetStreamed("/file", get), 0);
    EXPECT_TRUE(get.stopped);
    EXPECT_GE(secondsSince(start), 2.0);  // past the deadline of a reply, still receiving
}

TEST_F(HttpCommTest, SendWithoutOpenAndBadServerNames)
{
    HttpComm http;
    std::string reply = "kept";
    EXPECT_EQ(http.SendGetRequest(kPing, reply), 0);
    EXPECT_TRUE(m_log.lines().empty());  // no line for a send that was never opened
    for (const char* server : {"", "evil.example/x?", "user@host", "a b"}) {
        HttpComm other;
        EXPECT_EQ(other.Open(kToken, server, "80"), 0) << server;
        EXPECT_TRUE(m_log.contains(std::string("Failure in WinHttpConnect() for the server: ") + server + "."));
    }
}

// The local service stands as the proxy here: it answers the absolute-URL
// requests a proxy gets, so each 407 and what came back is on record.
TEST_F(HttpCommTest, ProxyChallengeIsAnsweredOnceAndASecond407Fails)
{
    const nlohmann::json challenge = {{"operation", "Ping"},
                                      {"status", 407},
                                      {"body", "challenge body"},
                                      {"times", 1},
                                      {"headers", {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}}};
    struct Case {
        int challenges;
        int result;
    };
    for (const auto& c : {Case{1, 1}, Case{2, 0}}) {
        SCOPED_TRACE(c.challenges);
        m_service.reset();
        m_log.clear();
        for (int i = 0; i < c.challenges; ++i) scriptRaw(challenge);
        m_service.setReply("Ping", "<Pong/>", 200, false, 1);
        HttpComm http;
        http.m_proxyHost = m_service.host();
        http.m_proxyPort = std::to_string(m_service.port());
        http.m_proxyUser = "proxy user";
        http.m_proxyPassword = "pa:ss";
        ASSERT_EQ(http.Open(kToken, "service.invalid", "8080"), 1);
        std::string reply = "kept";
        EXPECT_EQ(http.SendGetRequest(kPing, reply), c.result);
        EXPECT_EQ(reply, c.result == 1 ? "<Pong/>" : "kept");
        // The first time this proxy is used the request goes without
        // credentials; once it has offered Basic only, they go at once.
        auto requests = m_service.requestsOf("Ping");
        const bool proxyKnown = c.challenges == 2;
        ASSERT_EQ(requests.size(), proxyKnown ? 1u : 2u);
        if (!proxyKnown) {
            EXPECT_FALSE(requests[0]["headers"].contains("Proxy-Authorization"));
        }
        // "proxy user:pa:ss" in Base64.
        EXPECT_EQ(requests.back()["headers"].value("Proxy-Authorization", ""), "Basic cHJveHkgdXNlcjpwYTpzcw==");
        EXPECT_FALSE(requests.back()["headers"].contains("Authorization"));
        if (c.result == 0) {
            EXPECT_TRUE(m_log.contains("Error. Status code 407 returned."));
        }
    }
}

// A stop that counts only until the request has gone out: it cuts a
// connection attempt at once, but once the server has the whole request its
// answer is awaited; what came back tells whether the server may have acted.
TEST_F(HttpCommTest, AStopUntilSentCutsTheConnectButNeverARequestThatWentOut)
{
    const auto post = [&](int port, const std::function<bool()>& stop, std::string& reply) {
        HttpComm http;
        http.m_stop = stop;
        http.m_stopUntilSent = true;
        EXPECT_EQ(http.Open(kToken, m_service.host(), std::to_string(port)), 1);
        const int sent = http.SendPostRequest(kPing, "field=" + std::string(100000, 'x'), reply);
        return std::make_tuple(sent, http.m_stopped, http.m_requestSent, http.m_replyStatus);
    };
    std::string reply;
    {
        UnansweredPort unanswered;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(post(
                      unanswered.port(), [&] { return secondsSince(start) > 0.3; }, reply),
                  std::make_tuple(0, true, false, 0L));
        EXPECT_LT(secondsSince(start), 10.0) << "against a 60 s connect time-out";
    }
    // Held 2 s once the request arrived; the stop holds from then on.
    m_service.setReply("Ping", "<A/>", 200, true, 1, 2.0);
    const auto arrived = [&] { return !m_service.requestsOf("Ping").empty(); };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(post(m_service.port(), arrived, reply), std::make_tuple(1, false, true, 200L));
    EXPECT_GE(secondsSince(start), 1.9);
    EXPECT_NE(reply.find("A/&gt;"), std::string::npos) << reply;

    m_service.setReply("Ping", "error", 500, false, 1);
    EXPECT_EQ(post(m_service.port(), {}, reply), std::make_tuple(0, false, true, 500L));
    m_service.dropReply("Ping");
    EXPECT_EQ(post(m_service.port(), {}, reply), std::make_tuple(0, false, true, 0L));
}
