// The log-in through the service's page in a real web view (offscreen), the
// landing page and the message box's "More information" page, against the
// local service (and nginx with a test CA for https).
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/browser/BrowserLoginPage.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "shell/app/browser/CLoginDlg.h"
#include "shell/app/browser/CWebPageDlg.h"
#include "shell/app/logic/SessionRules.h"
#include "shell/app/pages/CLandingPageChildDlg.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "tests/shell/app/SessionWindowTest.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <QDir>
#include <QPointer>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

const char kLoginPath[] = "/PLENK.WebApp.Public/Secure/Manager/Login.aspx";
const char kLandingPath[] = "/PLENK.WebApp.Public/Manager/Agent/LandingPage/LandingPage.aspx";
const char kMoreInfoPath[] = "/PLENK.WebApp.Public/StaticContent/AppMoreInfo.aspx";
// An upper bound only: a wait ends as soon as its condition holds.
constexpr int kPageWaitMs = 60000;

// Keeps the event loop running while it waits, so the web view, timers and replies go on. Gives
// false when the time runs out first.
bool WaitFor(const std::function<bool()>& condition, int ms = kPageWaitMs) { return QTest::qWaitFor(condition, ms); }

using BrowserLoginTest = SessionWindowTest<BrowserLoginPage>;

}  // namespace

TEST_F(BrowserLoginTest, ThePageClosingItselfLogsInOnceAndShowsTheLandingPage)
{
    CreateWindow();
    m_window->StartLogin();
    ASSERT_TRUE(m_login.Window());
    EXPECT_TRUE(m_login.Window()->isVisible());
    EXPECT_EQ(m_login.Window()->windowTitle(), "PLENK Manager - Login");

    // The session has begun once the update check has answered too.
    ASSERT_TRUE(WaitFor([&] { return m_window->IsLoggedIn() && !m_window->IsLoggingIn(); }));
    const std::string token = m_window->Settings()->agent_token;
    const auto pages = m_service.requestsTo(kLoginPath);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["method"], "GET");
    // The parts are joined with plus signs, not ampersands, so the raw text is compared; a parsed
    // query would turn the pluses into spaces and run the parts together.
    EXPECT_EQ(pages[0]["raw_query"], "u=" + token + "+AgentVersion=5.0.7.03+AgentType=0");
    // After the log-in nothing of it may be left: the window is closed and the watch for its end
    // is off.
    EXPECT_FALSE(m_login.IsOpen());
    EXPECT_FALSE(m_window->IsLoginWatchArmed());
    EXPECT_EQ(m_window->PageCode(), kPageWelcome);

    CLandingPageChildDlg* landing = m_window->LandingPage();
    ASSERT_TRUE(landing);
    EXPECT_EQ(landing->Url(),
              "http://127.0.0.1:" + std::to_string(m_service.port()) + kLandingPath + std::string("?u=") + token);
    // The address is set before the page has come in, so the load is awaited before the requests
    // are counted.
    ASSERT_TRUE(WaitFor([&] { return landing->Browser()->LoadsFinished() > 0; }));
    QTest::qWait(500);  // let the page paint
    EXPECT_EQ(m_service.requestsTo(kLandingPath).size(), 1u);
    // The watcher never asks twice.
    EXPECT_EQ(m_service.requestsOf("GetAgentConfiguration").size(), 1u);
    SaveScreenshot(*m_window, "login-landing-page.png");
}

TEST_F(BrowserLoginTest, APageThatNeverClosesLeavesNothingArmedOnceTheUserClosesIt)
{
    // Takes the place of the service's usual log-in page, which closes itself. With times at 1
    // only the first request gets this form, so the second log-in at the end meets the usual page
    // again. It has to be posted before StartLogin asks for the page.
    const nlohmann::json stays = {{"path", kLoginPath},
                                  {"body",
                                   "<!DOCTYPE html><html><body style=\"background:#dddddd\"><h2>PLENK Manager - Sign "
                                   "in</h2><form method=\"post\"><p>User <input name=\"user\"></p><p>Password <input "
                                   "name=\"password\" type=\"password\"></p></form></body></html>"},
                                  {"content_type", "text/html; charset=utf-8"},
                                  {"times", 1}};
    HttpPost(m_service.baseUrl() + "/__control/reply", stays.dump());
    CreateWindow();
    m_window->StartLogin();
    CLoginDlg* window = m_login.Window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitFor([&] { return window->Browser()->LoadsFinished() > 0; }));
    QTest::qWait(500);
    SaveScreenshot(*window, "login-window.png");

    // Enter and Escape belong to the form: the window stays.
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());

    // Closing by hand ends the attempt without a log-in. The watch must stop with it, both its
    // flag and its timer, or it would go on for a window that is gone.
    window->close();
    ASSERT_TRUE(WaitFor([&] { return !m_login.IsOpen(); }, 5000));
    EXPECT_FALSE(m_window->IsLoginWatchArmed());
    EXPECT_FALSE(m_window->LoginWatchTimer().isActive());
    EXPECT_FALSE(m_window->IsLoggedIn());
    // Nothing was asked for yet, so the one request counted at the end belongs to the second
    // log-in.
    EXPECT_TRUE(m_service.requestsOf("GetAgentConfiguration").empty());

    // The next log-in works as ever.
    m_window->StartLogin();
    ASSERT_TRUE(WaitFor([&] { return m_window->IsLoggedIn(); }));
    EXPECT_EQ(m_service.requestsOf("GetAgentConfiguration").size(), 1u);
}

TEST_F(BrowserLoginTest, MoreInformationOpensInAWebWindowAndTheBoxStaysOpen)
{
    CreateWindow();
    m_user.reset();  // this box is answered by nobody
    // The opener is given to the class, not to this box, and has to be in place before ButtonD is
    // clicked.
    CPlenkMessageBoxDlg::SetWebPageOpener(&OpenServicePage);
    CPlenkMessageBoxDlg box;
    box.SetMessageText("PLENK Manager updates are available.\nWould you like to update now?");
    box.SetButtons(kButtonsOkCancelMoreInfo);
    box.SetIcon(kIconQuestion);
    box.SetSettings(m_window->Settings());
    // Unlike a modal run, show returns at once, so the test can press the button itself and look
    // at both windows.
    box.show();
    box.ButtonD()->click();
    ASSERT_TRUE(CWebPageDlg::Current());
    CWebPageDlg& page = *CWebPageDlg::Current();
    ASSERT_TRUE(WaitFor([&] { return page.Browser()->LoadsFinished() > 0; }));
    QTest::qWait(500);
    EXPECT_EQ(m_service.requestsTo(kMoreInfoPath).size(), 1u);
    // Asking for more information is no answer to the question, so the box must still wait for
    // one.
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(page.windowTitle(), "PLENK Manager - More Information");
    SaveScreenshot(page, "more-information-page.png");
    // Deleted by hand so that the web window does not outlive this test.
    delete &page;
}

TEST_F(BrowserLoginTest, AnAutomaticLogInOverHttpsPostsTheCredentialsAndNeverShowsThePassword)
{
    // nginx with a certificate of a test CA passes requests on to the local service.
    TempDir tls;
    const std::string d = tls.path();
    ASSERT_TRUE(MakeTestCa(d));
    // The web views trust the user's certificate store; this test's HOME holds one with the CA.
    int status = 0;
    // Makes a certificate database without a password and enters the CA with the trust flags C,,
    // which let it vouch for server certificates only.
    RunCommand("cd '" + d +
                   "' && mkdir -p home/.pki/nssdb && certutil -N -d sql:home/.pki/nssdb --empty-password && "
                   "certutil -A -d sql:home/.pki/nssdb -n PlenkTestCA -t C,, -i ca.pem 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    // The two variables serve different readers: the web views find the database under HOME, while
    // code that loads OpenSSL's default certificates takes the file named by SSL_CERT_FILE. Both
    // must be set before CreateWindow, which begins the log-in.
    setenv("HOME", (d + "/home").c_str(), 1);
    setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
    const int port = FreeLoopbackPort();
    auto nginx = StartNginx(
        d, port,
        "  server_name localhost;\n  ssl_certificate " + d + "/server.pem; ssl_certificate_key " + d +
            "/server.key;\n  location / { proxy_pass http://127.0.0.1:" + std::to_string(m_service.port()) + "; }\n",
        " ssl");
    ASSERT_TRUE(nginx->running());

    // Plus, ampersand and equals signs have a meaning of their own in a form body, so this
    // password arrives whole only if it was encoded before posting.
    const std::string password = "S3cret+pw&x=1";
    // All of these have to be stored before CreateWindow, since the start-up acts on them at once.
    Set("protocol", "https");
    Set("host", "localhost");
    Set("port", std::to_string(port));
    Set("auto_login_use", "yes");
    Set("auto_login_silent", "1");
    Set("auto_login_username", "dana");
    Set("auto_login_password", password);
    CreateWindow();  // the start-up logs in by itself
    ASSERT_TRUE(WaitFor([&] { return m_window->IsLoggedIn(); })) << ReadFile(d + "/error.log");

    const auto pages = m_service.requestsTo(kLoginPath);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["method"], "POST");
    ASSERT_TRUE(pages[0]["form"].contains("AutoLoginToken"));
    // The service has decoded the form here, so the user name, a comma and the plain password are
    // expected.
    EXPECT_EQ(pages[0]["form"]["AutoLoginToken"][0], "dana," + password);
    EXPECT_EQ(pages[0]["raw_query"], "u=" + m_window->Settings()->agent_token + "+AgentVersion=5.0.7.03+AgentType=0");
    // Goes through every request the service has recorded, not just the log-in. The piece searched
    // for has no special characters, so it would be found even where the rest of the password is
    // percent-encoded.
    for (const auto& request : m_service.requests()) {
        EXPECT_EQ(request["raw_query"].get<std::string>().find("S3cret"), std::string::npos);
        EXPECT_EQ(request["path"].get<std::string>().find("S3cret"), std::string::npos);
    }
    // Finding this line shows that the log was captured at all; otherwise the missing password on
    // the next line would prove nothing.
    EXPECT_TRUE(m_log.contains("LOGGED IN"));
    EXPECT_FALSE(m_log.contains("S3cret"));
    EXPECT_EQ(m_service.requestsOf("GetAgentConfiguration").size(), 1u);
    // The file lies in this test's temporary folder, so later tests must not be pointed at it.
    unsetenv("SSL_CERT_FILE");
}

TEST(LandingPageTest, CollapsingTwiceNarrowsTheBrowserOnce)
{
    CLandingPageChildDlg page(nullptr);
    page.resize(628, 408);
    page.show();
    const int full = page.Browser()->width();
    EXPECT_EQ(full, 628);
    page.Slide(true);
    // The second call must change nothing: the width stays at 628 less one kSlidePixels, not two.
    page.Slide(true);
    EXPECT_EQ(page.Browser()->width(), full - CLandingPageChildDlg::kSlidePixels);
    page.Slide(false);
    EXPECT_EQ(page.Browser()->width(), full);
    page.resize(700, 408);  // the page moved onto a wider area
    // Lets events still waiting after the resize run before the width is used.
    QCoreApplication::processEvents();
    page.Slide(true);
    // Measured from the new 700, so the width of 628 from before the resize must not be kept.
    EXPECT_EQ(page.Browser()->width(), 700 - CLandingPageChildDlg::kSlidePixels);
}

TEST(LandingPageTest, TheBrowserLivesOnlyWhileThePageShows)
{
    LocalService service;
    CLandingPageChildDlg page(nullptr);
    page.resize(628, 408);
    page.SetUrl(service.baseUrl() + kLandingPath + std::string("?u=T"));
    // No browser exists yet, so the page has to remember the slide and apply it to each browser it
    // makes, which the width check in the loop confirms.
    page.Slide(true);
    page.Navigate();  // while hidden: nothing loads yet
    EXPECT_FALSE(page.Browser());

    // The second round shows that a new browser is made and loads the page again: the service has
    // seen one request after the first showing and two after the second.
    for (int shown = 1; shown <= 2; ++shown) {
        SCOPED_TRACE(shown);
        page.show();
        ASSERT_TRUE(page.Browser());
        EXPECT_EQ(page.Browser()->width(), 628 - CLandingPageChildDlg::kSlidePixels);
        ASSERT_TRUE(WaitFor([&] { return page.Browser()->LoadsFinished() > 0; }));
        EXPECT_EQ(service.requestsTo(kLandingPath).size(), static_cast<std::size_t>(shown));

        // A QPointer turns null when its object is destroyed. The page lets go of the browser at
        // once, but the deletion may come later from the event loop, hence the wait below.
        QPointer<CExplorer1> browser = page.Browser();
        page.hide();
        EXPECT_FALSE(page.Browser());
        EXPECT_TRUE(WaitFor([&] { return browser.isNull(); }, 5000)) << "released with the page";
    }
}
