// The web view goes through the proxy of the connection settings: a real
// tinyproxy with Basic authentication in front of the local service, offscreen.
//
// The engine never proxies loopback or dot-less hosts, so the page is asked
// for under a name only the proxy can reach: tinyproxy sends ".plenk.test"
// on to the local service (as an upstream), and nothing else can resolve it.
#include "core/settings/ConnectionSettings.h"
#include "shell/widgets/browser/ApplicationWebProxy.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <QNetworkProxy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace plenk;
using namespace plenk::test;

namespace {

const char kMoreInfoPath[] = "/PLENK.WebApp.Public/StaticContent/AppMoreInfo.aspx";
const char kProxiedHost[] = "service.plenk.test";
constexpr int kPageWaitMs = 60000;

class ExplorerProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_proxyPort = FreeLoopbackPort();
        m_proxy = StartTinyProxy(m_dir.path(), m_proxyPort, "plenk", "s3cret",
                                 "Upstream http 127.0.0.1:" + std::to_string(m_service.port()) + " \".plenk.test\"\n");
        ASSERT_TRUE(m_proxy->running());
        m_saved = GetConnectionSettings();
    }

    void TearDown() override
    {
        SetConnectionSettings(m_saved);
        ApplyWebProxy(m_saved);
    }

    void UseProxy(const std::string& user, const std::string& password)
    {
        ConnectionSettings connection = m_saved;
        connection.proxy_host = "127.0.0.1";
        connection.proxy_port = std::to_string(m_proxyPort);
        connection.proxy_user = user;
        connection.proxy_pwd = password;
        SetConnectionSettings(connection);
    }

    // Navigates and waits for the load to end, however it ends.
    void Load(CExplorer1& view, const std::string& address)
    {
        const int before = view.LoadsFinished();
        view.Navigate(address);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.LoadsFinished() > before; }, kPageWaitMs)) << address;
    }

    // A new address each time, so that no load is answered from the engine's cache.
    std::string ProxiedPage()
    {
        return std::string("http://") + kProxiedHost + kMoreInfoPath + "?load=" + std::to_string(++m_loads);
    }

    TempDir m_dir;
    LocalService m_service;
    int m_proxyPort = 0;
    int m_loads = 0;
    std::unique_ptr<ServerProcess> m_proxy;
    ConnectionSettings m_saved;
};

}  // namespace

TEST_F(ExplorerProxyTest, ThePageComesThroughTheProxyWithTheSettingsCredentials)
{
    LogCapture log;
    UseProxy("plenk", "s3cret");
    CExplorer1 view(nullptr);
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy.hostName(), "127.0.0.1");
    EXPECT_EQ(proxy.port(), m_proxyPort);

    const std::string page = ProxiedPage();
    Load(view, page);
    const auto pages = m_service.requestsTo(kMoreInfoPath);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["headers"]["Host"], kProxiedHost);
    EXPECT_NE(pages[0]["headers"].value("Via", "").find("tinyproxy"), std::string::npos);
    EXPECT_NE(ReadFile(m_dir / "tinyproxy.log").find(page), std::string::npos);
    EXPECT_FALSE(view.title().isEmpty());
    EXPECT_EQ(log.all().find("s3cret"), std::string::npos) << log.all();
}

TEST_F(ExplorerProxyTest, RefusedCredentialsEndTheLoadWithoutThePage)
{
    UseProxy("plenk", "wrong");
    CExplorer1 view(nullptr);
    Load(view, ProxiedPage());
    QTest::qWait(500);  // nor does it arrive late
    EXPECT_TRUE(m_service.requestsTo(kMoreInfoPath).empty());
}

TEST_F(ExplorerProxyTest, AProxyChangeReachesTheNextWindowAndAnOpenOne)
{
    // A proxy nobody listens on: loopback pages load anyway, as the engine
    // never proxies them.
    ConnectionSettings mistyped = m_saved;
    mistyped.proxy_host = "127.0.0.1";
    mistyped.proxy_port = std::to_string(FreeLoopbackPort());
    SetConnectionSettings(mistyped);
    {
        CExplorer1 first(nullptr);
        Load(first, m_service.baseUrl() + kMoreInfoPath + "?direct=1");
    }
    ASSERT_EQ(m_service.requestsTo(kMoreInfoPath).size(), 1u);

    // Preferences put the right proxy in: the next window's first load gets
    // the page, though the running engine tries the old proxy first.
    UseProxy("plenk", "s3cret");
    CExplorer1 view(nullptr);
    Load(view, ProxiedPage());
    auto pages = m_service.requestsTo(kMoreInfoPath);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[1]["headers"].value("Via", "").find("tinyproxy"), std::string::npos);

    // No proxy any more, applied as the preferences do, in the open window:
    // direct loads work, the name only the proxy knows fails.
    SetConnectionSettings(m_saved);
    ApplyWebProxy(GetConnectionSettings());
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    Load(view, m_service.baseUrl() + kMoreInfoPath + "?direct=2");
    pages = m_service.requestsTo(kMoreInfoPath);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_FALSE(pages[2]["headers"].contains("Via"));
    Load(view, ProxiedPage());
    EXPECT_EQ(m_service.requestsTo(kMoreInfoPath).size(), 3u);
}

// A proxy password the settings' load could not have (the keyring not
// reached yet) is read again before the page is loaded, without waiting on
// the window's thread: no empty password goes to the proxy, and the page is
// loaded once the read gives the password; a read that does not is made
// again after a pause.
struct UnreadProxyPasswordCase {
    const char* name;
    int readsBeforeThePassword;  // reads that end without it
};
void PrintTo(const UnreadProxyPasswordCase& c, std::ostream* out) { *out << c.name; }

class UnreadProxyPasswordTest : public ExplorerProxyTest,
                                public ::testing::WithParamInterface<UnreadProxyPasswordCase> {};

TEST_P(UnreadProxyPasswordTest, TheChallengeWaitsForTheReadAndThePageLoadsOnceItIsRead)
{
    LogCapture log;
    UseProxy("plenk", "");
    int reads = 0;
    SetWebProxyPasswordReader([&](ProxyPasswordReadEnd readEnded) {
        if (GetConnectionSettings().proxy_pwd == "s3cret") return false;  // none owed any more
        const bool gives = ++reads > GetParam().readsBeforeThePassword;
        // The keyring's answer comes later, on the window's thread.
        QTimer::singleShot(200, [gives, readEnded = std::move(readEnded)] {
            if (gives) {
                ConnectionSettings connection = GetConnectionSettings();
                connection.proxy_pwd = "s3cret";
                SetConnectionSettings(connection);
            }
            readEnded(gives ? PasswordOutlook{}
                            : PasswordOutlook{PasswordOutlook::Kind::MayCome, "the desktop keyring has not answered"});
        });
        return true;
    });
    {
        CExplorer1 view(nullptr);
        view.Navigate(ProxiedPage());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_service.requestsTo(kMoreInfoPath).empty(); }, kPageWaitMs))
            << ReadFile(m_dir / "tinyproxy.log");
        EXPECT_EQ(reads, GetParam().readsBeforeThePassword + 1);
    }
    SetWebProxyPasswordReader(nullptr);
    EXPECT_EQ(log.all().find("s3cret"), std::string::npos) << log.all();
}

INSTANTIATE_TEST_SUITE_P(ReadAgain, UnreadProxyPasswordTest,
                         ::testing::Values(UnreadProxyPasswordCase{"TheFirstReadGivesIt", 0},
                                           UnreadProxyPasswordCase{"ASecondReadGivesIt", 1}),
                         [](const ::testing::TestParamInfo<UnreadProxyPasswordCase>& info) {
                             return std::string(info.param.name);
                         });
