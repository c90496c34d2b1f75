// The install folder, the connection settings and the update dictionary
// request, against the local service directly, through nginx over https and
// through a real tinyproxy with BasicAuth.
#include "core/settings/SettingsFile.h"
#include "tests/support/ErrorReplySpellings.h"
#include "tests/support/ServerProcess.h"
#include "tests/updater/CannedHttpServer.h"
#include "tests/updater/UpdateServer.h"
#include "updater/logic/ServerConfig.h"
#include "updater/logic/UpdateDictionary.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Each test gets its own home folder. A test writes the settings there, reads them into an
// UpdaterServerConfig and then asks for the dictionary through that object, so values have to be
// written before Read is called.
class ServerConfigTest : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so the folder already exists when its path goes
    // into the environment. The config reader finds its home through this variable, as the test
    // with the missing folder shows.
    void SetUp() override { setenv("PLENK_HOME", m_home.path().c_str(), 1); }
    // The environment belongs to the whole process, so the variable must not go on naming this
    // test's folder once the test is over.
    void TearDown() override { unsetenv("PLENK_HOME"); }

    // Writes three keys and leaves the others in the file as they are. The proxy test builds on
    // that: a proxy_host written earlier still holds after a later PointAt. The return type is
    // void because ASSERT_TRUE needs it.
    void PointAt(const std::string& protocol, const std::string& host, int port)
    {
        ASSERT_TRUE(
            WriteConfigValues(m_home.path(), {{"protocol", protocol}, {"host", host}, {"port", std::to_string(port)}}));
    }

    // ReadServerConfig with its messages collected.
    bool Read(UpdaterServerConfig& config)
    {
        return config.ReadServerConfig([this](const std::string& text) { m_messages.push_back(text); });
    }

    UpdaterHome m_home;
    // The messages of all reads in one test add up here, so a test that checks a second read
    // clears them first.
    std::vector<std::string> m_messages;
};

}  // namespace

TEST_F(ServerConfigTest, ReadsTheSevenConnectionTexts)
{
    ASSERT_TRUE(WriteConfigValues(m_home.path(), {{"protocol", "http"},
                                                  {"host", "updates.test"},
                                                  {"port", "8080"},
                                                  {"proxy_host", "proxy.test"},
                                                  {"proxy_port", "3128"},
                                                  {"proxy_user", "pu"},
                                                  {"proxy_pwd", "pp"}}));
    UpdaterServerConfig config;
    ASSERT_TRUE(Read(config));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(config.HomeDir(), m_home.path());
    const UpdateServerSettings& s = config.Settings();
    // Joining the seven texts with bars lets one comparison check them all. A swapped pair, such
    // as proxy_user in the place of proxy_pwd, shows up in the message at once.
    EXPECT_EQ(s.protocol + "|" + s.host + "|" + s.port + "|" + s.proxyHost + "|" + s.proxyPort + "|" + s.proxyUser +
                  "|" + s.proxyPwd,
              "http|updates.test|8080|proxy.test|3128|pu|pp");

    // Keys missing from the file leave their texts empty: no named proxy.
    WriteFile(m_home / "data/config/config.xml", "<config><host>h</host><port>81</port></config>");
    // A new object, so an empty text below can only mean a key missing from the file, not a value
    // left by the first read.
    UpdaterServerConfig partial;
    ASSERT_TRUE(Read(partial));
    EXPECT_EQ(partial.Settings().host, "h");
    EXPECT_EQ(partial.Settings().proxyHost, "");
    EXPECT_EQ(partial.Settings().protocol, "");
}

TEST_F(ServerConfigTest, EachFailureShowsItsOneMessage)
{
    // The elements are not closed, so the file exists but cannot be parsed. The home folder is
    // found before that, which is why HomeDir is set below while the host stays empty.
    WriteFile(m_home / "data/config/config.xml", "<config><host>");
    UpdaterServerConfig config;
    EXPECT_FALSE(Read(config));
    EXPECT_EQ(m_messages, std::vector<std::string>{"Error reading config file"});
    EXPECT_EQ(config.HomeDir(), m_home.path());
    EXPECT_EQ(config.Settings().host, "");

    m_messages.clear();
    setenv("PLENK_HOME", (m_home / "missing").c_str(), 1);
    UpdaterServerConfig none;
    EXPECT_FALSE(Read(none));
    EXPECT_EQ(m_messages, std::vector<std::string>{"Cannot find App Home directory"});  // and no second one
    EXPECT_EQ(none.HomeDir(), "");
}

TEST_F(ServerConfigTest, DictionaryRequestCarriesTheTokenEncodedAndGetsTheDictionary)
{
    TempDir data;
    std::filesystem::create_directories(data / "updates");
    WriteRandomFile(data / "updates/a&b.bin", 3);
    LocalService service(data.path());
    PointAt("http", service.host(), service.port());
    UpdaterServerConfig config;
    ASSERT_TRUE(Read(config));

    // The token holds characters with a meaning in a form body. Sent as it stands, it would split
    // at the ampersand into two agentTokenID fields, and its plus sign would be read as a space.
    const std::string token = "T0K&agentTokenID=x y+z";
    std::string reply;
    // The results used in these tests are 1 for a dictionary received, 0 for a failed or refused
    // request and 2 when no host is set. The reply is written only with 1.
    ASSERT_EQ(config.GetAgentUpdateDictionary(token, reply), 1);
    EXPECT_NE(reply.find("<UpdateDirectory>5.0.7.04</UpdateDirectory><File><FileName>a&amp;b.bin</FileName>"
                         "<FileSize>3</FileSize></File>"),
              std::string::npos)
        << reply;  // unescaped once: the name's own "&amp;" stays for the parser
    UpdateDictionary dictionary;
    ASSERT_TRUE(ParseUpdateDictionary(reply, dictionary));
    ASSERT_EQ(dictionary.Files.size(), 1u);
    EXPECT_EQ(dictionary.Files[0].FileName, "a&b.bin");

    auto requests = service.requestsOf("GetAgentUpdateDictionary");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    // The encoding turns the ampersand into %26, the equals sign into %3D, the space into %20 and
    // the plus sign into %2B. Letters and digits stay as they are.
    EXPECT_EQ(requests[0]["body"], "agentTokenID=T0K%26agentTokenID%3Dx%20y%2Bz");
    // The form lists the values received under a name. An array of exactly one value, equal to the
    // token, proves that it neither split nor changed on its way.
    EXPECT_EQ(requests[0]["form"]["agentTokenID"], nlohmann::json::array({token}));
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], token);  // the token is the user agent, as in the main program

    // A refusal, also when its Error element arrives escaped; a 404: 0, reply untouched.
    service.setReply("GetAgentUpdateDictionary", "<Error><ErrorMessage>no</ErrorMessage></Error>");
    // A marker text: if a failing request wrote anything to the reply, or cleared it, the
    // comparison after the call would fail.
    reply = "kept";
    EXPECT_EQ(config.GetAgentUpdateDictionary(token, reply), 0);
    EXPECT_EQ(reply, "kept");
    service.reset();
    service.setReply("GetAgentUpdateDictionary", "not found", 404, false);
    EXPECT_EQ(config.GetAgentUpdateDictionary(token, reply), 0);
    EXPECT_EQ(reply, "kept");

    // No host: no connection at all.
    ASSERT_TRUE(WriteConfigValue(m_home.path(), "host", ""));
    UpdaterServerConfig noHost;
    ASSERT_TRUE(Read(noHost));
    EXPECT_EQ(noHost.GetAgentUpdateDictionary(token, reply), 2);
    EXPECT_EQ(reply, "kept");
}

// The service's error reply in any spelling, bare or inside the envelope, is
// a refusal; a file name that only reads like one once unescaped twice is a name.
TEST_F(ServerConfigTest, EveryErrorReplySpellingIsARefusal)
{
    LocalService service;
    PointAt("http", service.host(), service.port());
    UpdaterServerConfig config;
    ASSERT_TRUE(Read(config));
    for (const ErrorSpelling& spelling : ErrorReplySpellings("DB_DOWN")) {
        for (Wrapping wrapping : kWrappings) {
            SCOPED_TRACE(std::string(spelling.name) + ", " + NameOf(wrapping));
            // A good update directory stands before the error, so code that looked no further than
            // the directory would take this reply for a dictionary.
            service.setReply("GetAgentUpdateDictionary",
                             WrappedReply("<UpdateDirectory>5.0.7.04</UpdateDirectory>" + spelling.inner, wrapping),
                             200, false, 1);
            std::string reply = "kept";
            EXPECT_EQ(config.GetAgentUpdateDictionary("TOKEN", reply), 0);
            EXPECT_EQ(reply, "kept");
        }
    }
    service.setReply("GetAgentUpdateDictionary",
                     "<UpdateDirectory>5.0.7.04</UpdateDirectory><File><FileName>&lt;Error&gt;.bin</FileName>"
                     "<FileSize>3</FileSize></File>",
                     200, true, 1);
    std::string reply;
    ASSERT_EQ(config.GetAgentUpdateDictionary("TOKEN", reply), 1);
    // The name must still be escaped here, since the XML parser decodes it later. Unescaped a
    // second time, it would become an Error element and turn a good dictionary into a refusal.
    EXPECT_NE(reply.find("<FileName>&lt;Error&gt;.bin</FileName>"), std::string::npos) << reply;
}

TEST_F(ServerConfigTest, HttpsNeedsATrustedCertificate)
{
    UpdateServer server;
    ASSERT_TRUE(server.running());
    PointAt("https", "localhost", server.httpsPort());
    UpdaterServerConfig config;
    ASSERT_TRUE(Read(config));
    std::string reply;
    EXPECT_EQ(config.GetAgentUpdateDictionary("TOKEN", reply), 1);
    EXPECT_NE(reply.find("<UpdateDirectory>"), std::string::npos);

    // OpenSSL takes its trusted certificates from the file this variable names. The same config
    // object asks again below, so the change has to count for its next request.
    unsetenv("SSL_CERT_FILE");  // the system store does not know the test CA
    reply.clear();
    EXPECT_EQ(config.GetAgentUpdateDictionary("TOKEN", reply), 0);
    EXPECT_EQ(reply, "");
    // The second request ended in the TLS handshake, before any POST was sent. The service
    // therefore still counts one request, and the token did not reach a server whose certificate
    // was not accepted.
    EXPECT_EQ(server.service().requestsOf("GetAgentUpdateDictionary").size(), 1u);
}

TEST_F(ServerConfigTest, ThroughAProxyWrongCredentialsFailAndHttpsHidesTheToken)
{
    UpdateServer server;
    ASSERT_TRUE(server.running());
    TempDir proxyDir;
    const int proxyPort = FreeLoopbackPort();
    const auto proxy = StartTinyProxy(proxyDir.path(), proxyPort, "plenk", "s3cret");
    ASSERT_TRUE(proxy->running());

    const std::string token = "SECRET-TOKEN-42";
    struct Case {
        const char* protocol;
        const char* user;
        const char* password;
        // What GetAgentUpdateDictionary has to return for these credentials.
        int result;
    };
    for (const Case& c :
         {Case{"http", "plenk", "s3cret", 1}, Case{"http", "plenk", "wrong", 0}, Case{"http", "", "", 0},
          Case{"https", "plenk", "s3cret", 1}, Case{"https", "plenk", "wrong", 0}}) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.user + ":" + c.password);
        bool https = std::string(c.protocol) == "https";
        PointAt(c.protocol, https ? "localhost" : "127.0.0.1", https ? server.httpsPort() : server.httpPort());
        // The file is rewritten in each round and the config object is built after it, so Read
        // sees the protocol, port and credentials of this round.
        ASSERT_TRUE(WriteConfigValues(m_home.path(), {{"proxy_host", "127.0.0.1"},
                                                      {"proxy_port", std::to_string(proxyPort)},
                                                      {"proxy_user", c.user},
                                                      {"proxy_pwd", c.password}}));
        UpdaterServerConfig config;
        ASSERT_TRUE(Read(config));
        std::string reply = "kept";
        EXPECT_EQ(config.GetAgentUpdateDictionary(token, reply), c.result);
        if (c.result == 0) {
            EXPECT_EQ(reply, "kept");  // never the proxy's challenge as the dictionary
        }
    }
    // Two of the five cases carry the right credentials, one over http and one over https. The
    // other three end at the proxy, so the service must not have seen them.
    EXPECT_EQ(server.service().requestsOf("GetAgentUpdateDictionary").size(), 2u);

    // A proxy that refuses the credentials with a second 407: a failure, not its body.
    CannedHttpServer challenging(
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 49\r\n"
        "Connection: close\r\n\r\n<UpdateDirectory>x</UpdateDirectory><File></File>");
    PointAt("http", "127.0.0.1", server.httpPort());
    ASSERT_TRUE(WriteConfigValues(
        m_home.path(),
        {{"proxy_port", std::to_string(challenging.port())}, {"proxy_user", "plenk"}, {"proxy_pwd", "s3cret"}}));
    {
        UpdaterServerConfig config;
        ASSERT_TRUE(Read(config));
        std::string reply = "kept";
        EXPECT_EQ(config.GetAgentUpdateDictionary(token, reply), 0);
        EXPECT_EQ(reply, "kept");
        auto seen = challenging.requests();
        // The first request goes out without credentials and gets the 407, the second repeats it
        // with them. The second 407 must end the exchange, or the client would go on asking with
        // the same password.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].find("Proxy-Authorization"), std::string::npos);
        EXPECT_NE(seen[1].find("Proxy-Authorization: Basic"), std::string::npos);
    }

    // What a proxy sees of an https request: the CONNECT line, without the token.
    CannedHttpServer refusing("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    PointAt("https", "localhost", server.httpsPort());
    // Only the port and the user change, so the host from the loop still applies. A 403 is no
    // challenge, and the client stops after one request.
    ASSERT_TRUE(
        WriteConfigValues(m_home.path(), {{"proxy_port", std::to_string(refusing.port())}, {"proxy_user", ""}}));
    UpdaterServerConfig config;
    ASSERT_TRUE(Read(config));
    std::string reply;
    EXPECT_EQ(config.GetAgentUpdateDictionary(token, reply), 0);
    auto seen = refusing.requests();
    ASSERT_EQ(seen.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the request begins with this CONNECT line.
    EXPECT_EQ(seen[0].rfind("CONNECT localhost:" + std::to_string(server.httpsPort()), 0), 0u) << seen[0];
    // On a direct request the token is both the form value and the User-Agent. The CONNECT headers
    // travel to the proxy in the clear, so the token must not be among them either.
    EXPECT_EQ(seen[0].find(token), std::string::npos) << seen[0];
}
