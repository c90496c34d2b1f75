// The session around the log-in page, without a browser: failed log-ins,
// permissions on the buttons, the contact lists, the timers driven by the
// test, the forced log-off, the log-off's clean-up and the automatic log-in.
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "shell/app/CMainMenuDlg.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/CSubMenuDlg.h"
#include "shell/app/CSubMenuDownloadDlg.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/SessionRules.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTaskbarNotifier.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/HangGuard.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidgetAction>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Strings in one source file are initialised in the order of their definition, so this one has to
// stay above the two messages that are built from it.
const std::string kNumbers = "+1 800 555 0170 in North America or +44 20 7946 0170 in Europe.";
const std::string kAuthenticationError = "Authentication Error. Please contact us at " + kNumbers;
const std::string kConnectionLost = "Connection with PLENK lost. Please contact us at " + kNumbers;
const std::string kSuperseded =
    "Your PLENK Manager has been logged in from another location. If you have any questions contact PLENK Customer "
    "Support for assistance: support@plenk.test / +1 800 555 0170.";

// Adds log-off and read-outs of buttons and tray to the shared window fixture. The tests call the
// window's timer handlers themselves, so hours of session time pass without waiting.
class LoginSessionTest : public SessionWindowTest<HttpLoginPage> {
protected:
    // The user's log-off, agreed and carried out by the exit timer.
    void LogOff()
    {
        // Agreeing only prepares the log-off; the teardown happens in the exit timer's handler,
        // called here by hand. A running upload can still refuse it, so callers check IsLoggedIn()
        // afterwards.
        m_window->OnLogInOff();
        m_window->OnExitTimer();
    }
    // Button ids are unique across the sub-menus.
    CPlenkCBitmapButton* SubMenuButton(int id)
    {
        // findChildren searches the whole child tree, so nested sub-menus are found too. The tests
        // use the result without a null check, so ask only for ids that exist.
        for (CSubMenuDlg* menu : m_window->findChildren<CSubMenuDlg*>())
            if (CPlenkCBitmapButton* button = menu->Button(id)) return button;
        return nullptr;
    }
    // The tray menu as the user sees it: one line per entry, "*" on the default one.
    std::vector<std::string> TrayEntries() const
    {
        std::vector<std::string> entries;
        // Taken from the tray on every call and not kept, because the menu is rebuilt when the
        // session changes.
        const QMenu* menu = m_window->Tray()->Menu();
        for (const QAction* action : menu->actions()) {
            // The title is recognised by its type, before its text is looked at, so it shows up as
            // "[title]" whatever it displays.
            std::string entry = qobject_cast<const QWidgetAction*>(action) ? "[title]"
                                : action->isSeparator()                    ? "-"
                                                                           : action->text().toStdString();
            // The mark becomes part of the text, so comparing two lists also compares which entry
            // is the default: "Log In" as default reads "Log In *".
            if (action == menu->defaultAction()) entry += " *";
            entries.push_back(entry);
        }
        return entries;
    }
    // The command a double-click on the icon runs: the default entry's.
    int DefaultCommand() const
    {
        const QAction* entry = m_window->Tray()->Menu()->defaultAction();
        // 0 stands for a menu without a default entry; toInt() also gives 0 for an entry whose
        // data is no number.
        return entry ? entry->data().toInt() : 0;
    }
};

}  // namespace

TEST_F(LoginSessionTest, AFailedConfigurationReplyIsAFailedLogInAndTheNextOneWorks)
{
    CreateWindow();
    // Only the 500 fault counts as a lost connection. A reply that arrives but cannot be used,
    // even an empty one, is reported as an authentication error.
    const struct {
        nlohmann::json reply;
        std::string message;
    } cases[] = {
        {{{"fault", "token_expired"}}, kAuthenticationError},
        {{{"fault", "error"}}, kAuthenticationError},
        {{{"fault", "500"}}, kConnectionLost},
        {{{"body", "this is no configuration"}, {"envelope", true}}, kAuthenticationError},
        {{{"body", ""}, {"envelope", true}}, kAuthenticationError},
    };
    for (const auto& c : cases) {
        // A copy, so that the trace below shows the case as written in the table, without the two
        // control fields added here.
        nlohmann::json reply = c.reply;
        reply["operation"] = "GetAgentConfiguration";
        // The scripted reply serves one call only, so the log-in after the loop gets a normal
        // configuration again.
        reply["times"] = 1;
        HttpPost(m_service.baseUrl() + "/__control/reply", reply.dump());
        // Messages of the previous round have to go first, or the wait below would end at once on
        // an old text.
        m_user->Clear();
        const std::string token = m_window->Settings()->agent_token;
        // Taken before the log-in, which opens the page once; the failure opens it again. Starting
        // from 3 openings, the count has to end at 5.
        const int openings = m_login.Openings();
        LogIn();
        SCOPED_TRACE(c.reply.dump());
        EXPECT_FALSE(m_window->IsLoggedIn());
        // The message waits for nobody: the user reads it beside the log-in page.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_user->Texts().empty(); }, kHangGuardMs));
        EXPECT_EQ(m_user->Texts(), std::vector<std::string>{c.message});
        // Back to the log-in page with a new token, and nothing of a session.
        EXPECT_EQ(m_login.Openings(), openings + 2);
        EXPECT_TRUE(m_window->IsLoginWatchArmed());
        EXPECT_NE(m_window->Settings()->agent_token, token);
        EXPECT_EQ(m_window->Settings()->has_permission_78 + m_window->Settings()->has_permission_82, 0);
        EXPECT_FALSE(m_window->MainMenu()->Button(0)->isEnabled());
        EXPECT_FALSE(m_window->PollingTimer().isActive());
    }
    // The last failed round left its new log-in page open, so closing that page is enough for a
    // good log-in; no further LogIn() is needed.
    CloseLogInPage(*m_window);
    EXPECT_TRUE(m_window->IsLoggedIn());
}

TEST_F(LoginSessionTest, TheButtonsFollowThePermissions)
{
    CreateWindow();
    // Read across the rows: release needs 78, file needs 80, upload and scanner need either of
    // them, and 82 and 83 enable none of the four. With 80 and 83, for example, upload, file and
    // scanner are on while release stays off.
    const struct {
        const char* fixture;
        bool upload, release, file, scanner;
    } cases[] = {{"permissions-78-80", true, true, true, true},
                 {"permissions-78", true, true, false, true},
                 {"permissions-80-83", true, false, true, true},
                 {"permissions-82-83", false, false, false, false},
                 {"permissions-none", false, false, false, false}};
    for (const auto& c : cases) {
        ScriptConfiguration(c.fixture);
        LogIn();
        SCOPED_TRACE(c.fixture);
        // Stops here on a failed log-in, since the button states below describe a session.
        ASSERT_TRUE(m_window->IsLoggedIn());
        CMainMenuDlg* menu = m_window->MainMenu();
        EXPECT_TRUE(menu->Button(0)->isEnabled());  // downloads
        EXPECT_EQ(menu->Button(1)->isEnabled(), c.upload);
        EXPECT_EQ(menu->Button(2)->isEnabled(), c.upload);  // tools go with the upload permissions
        EXPECT_TRUE(menu->Button(3)->isEnabled());          // burning
        EXPECT_EQ(SubMenuButton(1279)->isEnabled(), c.release);
        EXPECT_EQ(SubMenuButton(1280)->isEnabled(), c.file);
        EXPECT_EQ(SubMenuButton(1243)->isEnabled(), c.scanner);
        // This button and the next stay disabled in every row, and 1292 stays enabled even without
        // permissions, so none of the three depends on the table.
        EXPECT_FALSE(SubMenuButton(1244)->isEnabled());
        EXPECT_FALSE(SubMenuButton(1424)->isEnabled());
        EXPECT_TRUE(SubMenuButton(1292)->isEnabled());
        // Each row needs a session of its own, because the scripted permissions arrive with the
        // log-in.
        LogOff();
        ASSERT_FALSE(m_window->IsLoggedIn());
    }
}

TEST_F(LoginSessionTest, TheReplysListsAndTextsReachTheUploadWindows)
{
    CreateWindow();
    ScriptConfiguration("full");
    LogIn();
    ASSERT_TRUE(m_window->IsLoggedIn());
    // Compared as vectors, so the order of the organizations counts as well as their names and
    // numbers.
    const std::vector<std::pair<std::string, int>> lists = {{"Acme", 12}, {"Birch", 7}, {"Cedar", 3}};
    EXPECT_EQ(m_window->ReleaseWindow()->Organizations(), lists);
    EXPECT_EQ(m_window->OrderWindow()->Organizations(), lists);
    EXPECT_EQ(m_window->ReleaseWindow()->HelpUrl(), "/PLENK.WebApp.Public/Help/Manager.aspx");
    const AgentSettings& s = *m_window->Settings();
    // The whole text is compared, so a changed element order or added white space fails too. The
    // token is read from the settings because it differs from session to session.
    EXPECT_EQ(s.contact_info_xml,
              "<ContactSchema><SchemaVersion>1</SchemaVersion><AgentVersion>5.0.7.03</AgentVersion>"
              "<AgentType>0</AgentType><AgentTokenID>" +
                  s.agent_token +
                  "</AgentTokenID><ContactListID>12</ContactListID><DevovovarLocationID>4711</"
                  "DevovovarLocationID></ContactSchema>");
    // Packs four one-digit flags into one number, so a failure shows them all at once: 1101 means
    // that flags 1, 2 and 4 are set and flag 3 is not.
    EXPECT_EQ(s.session_flag_1 * 1000 + s.session_flag_2 * 100 + s.session_flag_3 * 10 + s.session_flag_4, 1101);
}

TEST_F(LoginSessionTest, PollingEveryFiveMinutesAndTheInactivityLogOffInEverySession)
{
    CreateWindow();
    LogIn();
    ASSERT_TRUE(m_window->IsLoggedIn());
    ASSERT_EQ(m_clock.PollingInterval(), 300);
    // 59 ticks of 5 seconds make 295, one tick short of the 300-second interval, so no check is
    // due yet.
    for (int tick = 1; tick < 60; ++tick) m_window->OnPollingTimer();
    EXPECT_EQ(m_clock.PollingSeconds(), 295);
    // Puts something on the idle count first; otherwise the zero expected below would not show
    // that the check resets it.
    m_clock.InactivityTick();
    m_window->OnPollingTimer();  // the 60th 5-second tick: the check, and the idle count starts again
    EXPECT_EQ(m_clock.PollingSeconds(), 0);
    EXPECT_EQ(m_clock.IdleMinutes(), 0);
    EXPECT_TRUE(WaitForDownloadIdle());  // the scheduled check has ended

    // The second round shows that the idle count starts afresh with a new session: minutes carried
    // over from the first would log it off before minute 180.
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        const std::string token = m_window->Settings()->agent_token;
        // Runs minutes 1 to 179, all of which the session has to survive; the single call after it
        // is the one that ends it.
        for (int minute = 1; minute < 180; ++minute) m_window->OnInactivityTimer();
        EXPECT_TRUE(m_window->IsLoggedIn());
        m_window->OnInactivityTimer();  // minute 180
        EXPECT_FALSE(m_window->IsLoggedIn());
        EXPECT_NE(m_window->Settings()->agent_token, token);
        EXPECT_FALSE(m_window->PollingTimer().isActive());
        EXPECT_EQ(m_window->Notifier()->Text(), "Logged Off");
        CloseLogInPage(*m_window);  // the page of the new log-in has closed
        ASSERT_TRUE(m_window->IsLoggedIn());
        EXPECT_TRUE(WaitForDownloadIdle());
        // The handler is called by hand in this test, so this checks separately that the real
        // timer was started again for the new session.
        EXPECT_TRUE(m_window->InactivityTimer().isActive());
    }
}

// Every log-in and log-off rebuilds the tray menu: it keeps one title and its
// default entry (Log In, then Check For Downloads) whatever was added above it.
TEST_F(LoginSessionTest, TheTrayMenuStaysTheSameOverManyLogInsAndLogOffs)
{
    CreateWindow();
    LogIn();
    ASSERT_TRUE(m_window->IsLoggedIn());
    // The first round's lists are the reference for all later ones, so an entry that is added or
    // lost on each rebuild shows up in the next round.
    const std::vector<std::string> loggedIn = TrayEntries();
    EXPECT_EQ(std::count(loggedIn.begin(), loggedIn.end(), "[title]"), 1);
    EXPECT_EQ(loggedIn.front(), "[title]");
    EXPECT_EQ(DefaultCommand(), CSystemTray::kCmdCheckForDownloads);
    LogOff();
    ASSERT_FALSE(m_window->IsLoggedIn());
    const std::vector<std::string> loggedOff = TrayEntries();
    EXPECT_EQ(DefaultCommand(), CSystemTray::kCmdLogIn);

    // Starts at 2 because the log-in and log-off above were the first round.
    for (int round = 2; round <= 5; ++round) {
        SCOPED_TRACE(round);
        CloseLogInPage(*m_window);  // the page of the new log-in has closed
        ASSERT_TRUE(m_window->IsLoggedIn());
        EXPECT_TRUE(WaitForDownloadIdle());
        EXPECT_EQ(TrayEntries(), loggedIn);
        EXPECT_EQ(DefaultCommand(), CSystemTray::kCmdCheckForDownloads);
        LogOff();
        ASSERT_FALSE(m_window->IsLoggedIn());
        EXPECT_EQ(TrayEntries(), loggedOff);
        EXPECT_EQ(DefaultCommand(), CSystemTray::kCmdLogIn);
    }
    // Ties the command number to what the user sees: the entry marked as default has to carry the
    // matching text as well.
    EXPECT_NE(std::find(loggedIn.begin(), loggedIn.end(), "Check For Downloads *"), loggedIn.end());
    EXPECT_NE(std::find(loggedOff.begin(), loggedOff.end(), "Log In *"), loggedOff.end());
}

// The firewall probe runs ufw and nft with seconds to answer each: a ufw
// that waits for the test holds neither the log-in nor the window, and its
// answer still comes once it goes on.
TEST_F(LoginSessionTest, TheFirewallProbeRunsBesideTheWindow)
{
    TempDir bin;
    // The fake ufw loops until this file exists, so the test decides when the probe gets its
    // answer.
    const std::string gate = bin / "go-on";
    WriteFile(bin / "ufw", "#!/bin/sh\nwhile [ ! -e '" + gate +
                               "' ]; do sleep 0.05; done\n"
                               "printf 'Status: active\\n\\nTo Action From\\n-- ------ ----\\n33001/udp DENY Anywhere\\n'\n");
    // The fake nft fails at once, which leaves ufw as the only source of an answer.
    WriteFile(bin / "nft", "#!/bin/sh\nexit 1\n");
    // Without the execute bit the search along PATH would not run the fakes.
    for (const char* tool : {"ufw", "nft"}) std::filesystem::permissions(bin / tool, std::filesystem::perms(0755));
    const std::string savedPath = std::getenv("PATH");
    // The fakes come first so that they win over installed tools; the old path stays behind them
    // because the script still needs sleep. No ASSERT may stand between here and the restore, as
    // its early return would leave PATH changed for later tests.
    setenv("PATH", (bin.path() + ":" + savedPath).c_str(), 1);

    CreateWindow();
    ScriptConfiguration("permissions-82-83");
    m_window->StartLogin();
    CloseLogInPage(*m_window);
    EXPECT_TRUE(m_window->IsLoggedIn());
    // On the window's thread the probe would have given ufw up (5 s) and said so by now.
    EXPECT_FALSE(m_log.contains("Firewall:")) << "the log-in waited for the firewall probe";
    // The timer lives on this thread and fires only while the event loop runs, so one tick is
    // enough to show that the window is not blocked.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    // Within the five seconds the probe gives ufw, which still waits for the
    // gate; a slow (sanitizer) build may hold the first tick past 300 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, kHangGuardMs)) << "the window's timers run while the probe waits";

    WriteFile(gate, "");
    // Follows from the fake's output: the firewall is active and its rule for 33001/udp says DENY,
    // so the port is reported as not open.
    const std::string hint = "PLENK Manager: Firewall: not managed by this program. UDP port 33001 is not open";
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_log.contains(hint); }, kHangGuardMs)) << m_log.all();
    EXPECT_TRUE(WaitForDownloadIdle());
    setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(LoginSessionTest, ASupersededSessionIsTornDownAndTheLogInPageComesBackWithTheMessage)
{
    CreateWindow();
    LogIn();
    EXPECT_EQ(m_window->Notifier()->Text(), "Logged In:\nLocal Tester");
    // A QPointer turns null when its object is destroyed, so the check after the exit timer can
    // see that the menu is gone; a plain pointer would be left dangling.
    QPointer<CSubMenuDownloadDlg> downloads = m_window->DownloadMenu();
    const std::string token = m_window->Settings()->agent_token;
    const int openings = m_login.Openings();

    // The message only hides the window and stops the polling. The session itself is taken down by
    // OnExitTimer(), so the checks in between describe a halfway state.
    m_window->HandleMessage(WM_SESSION_SUPERSEDED);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(m_window->PollingTimer().isActive());
    EXPECT_TRUE(m_user->Texts().empty());  // no question
    m_window->OnExitTimer();

    EXPECT_TRUE(downloads.isNull());  // the download sub-menu and its window are gone
    EXPECT_FALSE(m_window->PollingTimer().isActive());
    EXPECT_FALSE(m_window->InactivityTimer().isActive());
    EXPECT_FALSE(m_window->IsLoggedIn());
    EXPECT_NE(m_window->Settings()->agent_token, token);
    // One more and not two, because the opening by LogIn() is already in the count taken above.
    EXPECT_EQ(m_login.Openings(), openings + 1);
    EXPECT_TRUE(m_window->IsLoginWatchArmed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_user->Texts().empty(); }, kHangGuardMs));
    EXPECT_EQ(m_user->Texts(), std::vector<std::string>{kSuperseded});
    EXPECT_EQ(m_window->Tray()->TooltipText(), "PLENK Manager - Logged Off");
}

TEST_F(LoginSessionTest, ARefusedLogOffKeepsTheTemporaryFilesOfTheRunningJob)
{
    CreateWindow();
    LogIn();
    // One file lies in the upload folder and one directly in tmp, so the clean-up is checked at
    // both levels.
    const std::string part = m_home / "data/tmp/upload/part.bin";
    const std::string scratch = m_home / "data/tmp/job.tmp";
    WriteFile(part, "running job");
    WriteFile(scratch, "running job");
    m_window->ReleaseWindow()->SetUploadRunning(true);
    LogOff();  // agreed, then refused by the running upload
    EXPECT_TRUE(m_window->IsLoggedIn());
    EXPECT_TRUE(std::filesystem::exists(part));
    EXPECT_TRUE(std::filesystem::exists(scratch));

    // Nothing but this flag changes before the second attempt, so the refusal above can only have
    // come from the running upload.
    m_window->ReleaseWindow()->SetUploadRunning(false);
    LogOff();
    EXPECT_FALSE(m_window->IsLoggedIn());
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_FALSE(std::filesystem::exists(scratch));
}

TEST_F(LoginSessionTest, AnAutomaticLogInOverHttpNeverSendsThePassword)
{
    // Holds characters that change when they are encoded for an address. The searches below
    // therefore look for "S3cret", which reads the same encoded or not.
    const std::string password = "S3cret+pw&x=1";
    // The settings have to be in place before CreateWindow(), because the start-up acts on them.
    Set("auto_login_use", "yes");
    Set("auto_login_silent", "0");
    Set("auto_login_username", "dana");
    Set("auto_login_password", password);
    CreateWindow();  // the start-up logs in by itself
    EXPECT_TRUE(m_login.Last().post.empty());
    EXPECT_TRUE(m_login.Shown());  // shown for a manual log-in
    EXPECT_EQ(m_login.Last().address.find("S3cret"), std::string::npos);
    CloseLogInPage(*m_window);
    EXPECT_TRUE(m_window->IsLoggedIn());
    // Searches everything the service recorded, so the password would be found in an address as
    // well as in a form.
    EXPECT_EQ(m_service.requests().dump().find("S3cret"), std::string::npos);
    EXPECT_TRUE(m_log.contains("the automatic log-in sends its password over https only"));
    EXPECT_TRUE(m_log.contains("LOGGED IN"));
    EXPECT_FALSE(m_log.contains("S3cret"));
}

TEST(LoginAddressTest, SchemeHostAndPortOfTheConnection)
{
    // A port is left out when it is empty or the default of its scheme, 443 for https and 80 for
    // http; 8443 and 8080 stay in the address.
    const struct {
        const char *protocol, *host, *port, *login;
    } cases[] = {
        {"https", "services.plenk.test", "443",
         "https://services.plenk.test/PLENK.WebApp.Public/Secure/Manager/Login.aspx"},
        {"https", "services.plenk.test", "",
         "https://services.plenk.test/PLENK.WebApp.Public/Secure/Manager/Login.aspx"},
        {"https", "localhost", "8443", "https://localhost:8443/PLENK.WebApp.Public/Secure/Manager/Login.aspx"},
        {"http", "127.0.0.1", "8080", "http://127.0.0.1:8080/PLENK.WebApp.Public/Secure/Manager/Login.aspx"},
        {"http", "127.0.0.1", "80", "http://127.0.0.1/PLENK.WebApp.Public/Secure/Manager/Login.aspx"},
    };
    for (const auto& c : cases) {
        ConnectionSettings connection;
        connection.protocol = c.protocol;
        connection.host = c.host;
        connection.port = c.port;
        // The token goes in unchanged and the parts after it are joined by plus signs, not by "&";
        // the comparison is exact, so this form has to be kept.
        EXPECT_EQ(LoginAddress(connection, "T-1"), std::string(c.login) + "?u=T-1+AgentVersion=5.0.7.03+AgentType=0");
    }
}

TEST_F(LoginSessionTest, AServiceManagerLogsInWithoutThePageAndWithoutThePasswordInAnAddress)
{
    Set("service_manager", "1");
    Set("auto_login_use", "yes");
    Set("auto_login_username", "ops");
    Set("auto_login_password", "S3cret+pw&x=1");
    CreateWindow();
    // No page closes here to drive the log-in, so the test waits for the session itself.
    // Everything below needs it, hence the ASSERT.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->IsLoggedIn(); }, 60000));
    EXPECT_EQ(m_login.Openings(), 0);
    EXPECT_EQ(m_window->Settings()->contact_name, "Local Tester");
    EXPECT_EQ(m_window->Settings()->has_permission_78, 1);
    const auto calls = m_service.requestsOf("AuthenticateServiceManager");
    // Also guards the calls[0] accesses below, which need at least one entry.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["method"], "POST");
    // Shows that the form was encoded properly: sent as it stands, the plus would arrive as a
    // space and the "&" would cut the value, giving "S3cret pw" and a separate field x.
    EXPECT_EQ(calls[0]["form"]["password"][0], "S3cret+pw&x=1");
    // The query is examined as it was sent, before decoding, and must not hold the password even
    // though the call is a POST.
    EXPECT_EQ(calls[0]["raw_query"].get<std::string>().find("S3cret"), std::string::npos);
    EXPECT_FALSE(m_log.contains("S3cret"));
}
