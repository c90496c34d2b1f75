// Through a real tinyproxy with BasicAuth, and against a real nginx serving
// https with a certificate of a test CA made here.
#include "core/http/HttpComm.h"
#include "core/settings/ConnectionSettings.h"
#include "core/webservices/WebServices.h"
#include "core/webservices/WebServicesUpload.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/ServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <cstdlib>
#include <memory>

using namespace plenk;
using namespace plenk::test;

namespace {

class ProxyTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_proxyPort = FreeLoopbackPort();
        m_proxy = StartTinyProxy(m_dir.path(), m_proxyPort, "plenk", "s3cret");
        ASSERT_TRUE(m_proxy->running());
    }

    void TearDown() override
    {
        unsetenv("http_proxy");
        ServiceTest::TearDown();
    }

    void useProxy(const std::string& user, const std::string& password)
    {
        ConnectionSettings connection = GetConnectionSettings();
        connection.proxy_host = "127.0.0.1";
        connection.proxy_port = std::to_string(m_proxyPort);
        connection.proxy_user = user;
        connection.proxy_pwd = password;
        SetConnectionSettings(connection);
    }

    TempDir m_dir;
    int m_proxyPort = 0;
    std::unique_ptr<ServerProcess> m_proxy;
};

}  // namespace

TEST_F(ProxyTest, RightCredentialsGetTheReplyWrongOnesFail)
{
    useProxy("plenk", "s3cret");
    std::string reply;
    ASSERT_EQ(GetAgentConfiguration(kToken, reply), Success);
    EXPECT_NE(reply.find("<AgentConfiguration>"), std::string::npos);
    EXPECT_EQ(SaveReleaseMetaData(kToken, "<C/>", "u", "<R/>"), Success);
    std::string proxyLog = ReadFile(m_dir / "tinyproxy.log");
    EXPECT_NE(proxyLog.find("GET http://127.0.0.1:" + std::to_string(m_service.port()) +
                            "/PLENK.WebApp.Public/Services/AgentServices.asmx/GetAgentConfiguration?agentTokenID="),
              std::string::npos)
        << proxyLog;
    EXPECT_NE(proxyLog.find("POST http://127.0.0.1:"), std::string::npos);
    ASSERT_EQ(m_service.requestsOf("GetAgentConfiguration").size(), 1u);

    // Refused credentials (tinyproxy answers them with 401) or none at all
    // (407): a failure, never the challenge's body.
    struct Refusal {
        const char* user;
        const char* password;
        const char* status;
    };
    for (const auto& c : {Refusal{"plenk", "wrong", "401"}, Refusal{"", "", "407"}}) {
        SCOPED_TRACE(c.status);
        useProxy(c.user, c.password);
        m_log.clear();
        reply = "kept";
        EXPECT_EQ(GetAgentConfiguration(kToken, reply), Failure);
        EXPECT_EQ(reply, "kept");
        EXPECT_TRUE(m_log.contains(std::string("ERROR Error. Status code ") + c.status + " returned.\n @"));
    }
    EXPECT_EQ(m_service.requestsOf("GetAgentConfiguration").size(), 1u);
    for (const auto& line : m_log.lines()) EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
}

// Once the proxy has said it takes Basic only, a request carries the
// credentials at once: its body goes out once, not first without them.
TEST_F(ProxyTest, AfterTheFirstChallengeTheCredentialsGoWithTheFirstRequest)
{
    useProxy("plenk", "s3cret");
    auto tries = [this] {
        std::string proxyLog = ReadFile(m_dir / "tinyproxy.log");
        int count = 0;
        for (std::size_t at = 0; (at = proxyLog.find("/SaveReleaseMetaData HTTP/1.", at)) != std::string::npos; ++at)
            ++count;
        return count;
    };
    ASSERT_EQ(SaveReleaseMetaData(kToken, "<C/>", "u", "<R/>"), Success);
    const int first = tries();
    EXPECT_GE(first, 1);
    ASSERT_EQ(SaveReleaseMetaData(kToken, "<C/>", "u", "<R/>"), Success);
    EXPECT_EQ(tries() - first, 1) << ReadFile(m_dir / "tinyproxy.log");
    EXPECT_EQ(m_service.requestsOf("SaveReleaseMetaData").size(), 2u);
}

TEST_F(ProxyTest, WithoutANamedProxyTheProxyEnvironmentHolds)
{
    setenv("http_proxy", ("http://plenk:s3cret@127.0.0.1:" + std::to_string(m_proxyPort)).c_str(), 1);
    std::string reply;
    ASSERT_EQ(GetAgentConfiguration(kToken, reply), Success);
    EXPECT_NE(ReadFile(m_dir / "tinyproxy.log").find("GetAgentConfiguration"), std::string::npos);
}

namespace {

// nginx on loopback with a server certificate for "localhost" only, signed
// by a CA made for the test, passing requests on to the local service.
class HttpsTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        const std::string d = m_dir.path();
        ASSERT_TRUE(MakeTestCa(d));
        m_port = FreeLoopbackPort();
        m_nginx = StartNginx(d, m_port,
                             "  server_name localhost;\n"
                             "  ssl_certificate " +
                                 d + "/server.pem; ssl_certificate_key " + d +
                                 "/server.key;\n"
                                 "  location / { proxy_pass http://127.0.0.1:" +
                                 std::to_string(m_service.port()) + "; }\n",
                             " ssl");
        ASSERT_TRUE(m_nginx->running()) << ReadFile(m_dir / "error.log");
        pointAt("localhost", m_port, "https");
    }

    void TearDown() override
    {
        unsetenv("SSL_CERT_FILE");
        ServiceTest::TearDown();
    }

    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_nginx;
};

}  // namespace

TEST_F(HttpsTest, WorksOnlyWhenTheCaIsTrustedAndTheHostNameMatches)
{
    std::string reply;
    setenv("SSL_CERT_FILE", (m_dir / "ca.pem").c_str(), 1);
    ASSERT_EQ(GetAgentConfiguration(kToken, reply), Success);
    EXPECT_NE(reply.find("<AgentConfiguration>"), std::string::npos);
    EXPECT_EQ(m_service.requestsOf("GetAgentConfiguration").size(), 1u);

    // The system store does not know the test CA; another CA does not sign it.
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), Failure);
    setenv("SSL_CERT_FILE", (m_dir / "other.pem").c_str(), 1);
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), Failure);

    // Trusted CA, but the certificate is not for this host name.
    setenv("SSL_CERT_FILE", (m_dir / "ca.pem").c_str(), 1);
    pointAt("127.0.0.1", m_port, "https");
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), Failure);
    EXPECT_EQ(m_service.requestsOf("GetAgentConfiguration").size(), 1u);  // none of them got through
}

TEST_F(HttpsTest, StatusFailuresOverHttps)
{
    setenv("SSL_CERT_FILE", (m_dir / "ca.pem").c_str(), 1);
    for (const char* fault : {"404", "500"}) {
        SCOPED_TRACE(fault);
        scriptFault("Ping", fault);
        HttpComm http;
        http.m_secure = true;
        ASSERT_EQ(http.Open(kToken, "localhost", std::to_string(m_port)), 1);
        std::string reply = "kept";
        EXPECT_EQ(http.SendGetRequest("/PLENK.WebApp.Public/Services/AgentServices.asmx/Ping", reply), 0);
        EXPECT_EQ(reply, "kept");
        EXPECT_TRUE(m_log.contains(std::string("ERROR Error. Status code ") + fault + " returned.\n @"));
    }
}
