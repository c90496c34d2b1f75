/*
 * Exercises the main window against a local service, from the logged-off start through pages, jobs
 * and updates to log-off and exit. The tests call the window's handlers or click its buttons, then
 * compare window state, the texts shown to a scripted user and the requests the service received.
 * An ending takes two steps: OnExit or OnLogInOff asks the question and starts the exit timer,
 * then OnExitTimer checks for running jobs and either refuses or tears the session down. The tests
 * call OnExitTimer directly instead of waiting for the timer. Replies must be set before the step
 * that fetches them, which for the configuration and the forced update is the log-in.
 */
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/transfer/TransferSession.h"
#include "core/util/UpdaterHandOver.h"
#include "platform/process/Spawn.h"
#include "shell/app/CMainMenuDlg.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/CSubMenuDlg.h"
#include "shell/app/CSubMenuDownloadDlg.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/logic/SessionRules.h"
#include "shell/widgets/CDlgDownloadChild.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CSystemTray.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LocalService.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tools/burn/ui/CDlgBurn.h"
#include "tools/scanner/ui/CDlgWatermarkScanner.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace plenk;
using namespace plenk::test;

namespace {
// The window already exists, logged off, when a test body starts. A reply set in the body still
// reaches the log-in, because the log-in's calls go out only when the body starts it.
class MainWindowTest : public SessionWindowTest<HttpLoginPage> {
protected:
    void SetUp() override
    {
        SessionWindowTest::SetUp();
        CreateWindow();
    }
};

// Compared letter for letter with the refusal shown while the release window uploads, so a change
// of wording in the window has to be made here too.
const std::string kRelease = "You are in the process of creating a release. Please cancel before continuing.";
}  // namespace

TEST_F(MainWindowTest, StartsLoggedOffThenLogsInToTheWelcomePage)
{
    EXPECT_FALSE(m_window->IsLoggedIn());
    EXPECT_FALSE(m_window->IsMenuShown());  // slid out once at start-up
    EXPECT_EQ(m_window->windowTitle(), "PLENK Manager");
    EXPECT_FALSE(m_window->MainMenu()->Button(0)->isEnabled());
    EXPECT_EQ(m_window->Tray()->TooltipText(), "PLENK Manager - Logged Off");
    // A token is there before any log-in. Only its length can be checked, because its value
    // changes from one session to the next.
    EXPECT_EQ(m_window->Settings()->agent_token.size(), 36u);
    // This timer runs while the window is logged off. Tests that need a log-in to move on at a
    // chosen moment call OnLoginWatchTimer themselves.
    EXPECT_TRUE(m_window->LoginWatchTimer().isActive());

    LogIn();
    ASSERT_TRUE(m_window->IsLoggedIn());
    // One log-in fetches the configuration once; the test with two log-ins expects a total of 2.
    EXPECT_EQ(m_service.requestsOf("GetAgentConfiguration").size(), 1u);
    EXPECT_EQ(m_window->PageCode(), kPageWelcome);
    EXPECT_EQ(m_window->windowTitle(), "PLENK Manager - Welcome");
    EXPECT_TRUE(m_window->IsMenuShown());
    EXPECT_TRUE(m_window->MainMenu()->Button(0)->isEnabled());
    EXPECT_EQ(m_window->Settings()->contact_name, "Local Tester");
    EXPECT_EQ(m_window->Tray()->TooltipText(), "PLENK Manager - Logged In");
    EXPECT_TRUE(m_window->PollingTimer().isActive());
    EXPECT_TRUE(m_window->InactivityTimer().isActive());
    // The expected size comes from the same helper applied to the loaded setting, so this proves
    // that the log-in handed the setting to the download menu, not that a given number is right.
    EXPECT_EQ(m_window->DownloadMenu()->ReceiveBufferSize(),
              ReceiveBufferSize(m_window->Settings()->download_buffer_size));
}

TEST_F(MainWindowTest, PagesTitlesPageButtonAndMenuSlide)
{
    LogIn();
    // Page codes with the title text expected after the "PLENK Manager - " prefix. The order
    // matters at the end: Create Order comes last, and the checks after the loop take the current
    // page to be the order window.
    const std::pair<int, const char*> pages[] = {{kPageDownloadMenu, "Download Menu"},
                                                 {kPageWatermarkMenu, "Watermark Menu"},
                                                 {kPageBurnMenu, "Burn Menu"},
                                                 {kPageWatermarkScanner, "Watermark Scanner"},
                                                 {kPageTranscoder, "Trascoder"},
                                                 {kPageBurnAudioCd, "Burn Audio CD"},
                                                 {kPageBurnWatermarkCd, "Burn Watermark Audio CD"},
                                                 {kPageCreateRelease, "Create Release"},
                                                 {kPageCreateOrder, "Create Order"}};
    for (auto [code, title] : pages) {
        m_window->ShowPage(code);
        EXPECT_EQ(m_window->windowTitle().toStdString(), std::string("PLENK Manager - ") + title);
        ASSERT_NE(m_window->CurrentPage(), nullptr);
        EXPECT_TRUE(m_window->CurrentPage()->isVisible());
        EXPECT_EQ(m_window->CurrentPage()->geometry(), m_window->PageArea());
        // The action button belongs to the four tool pages and to codes from kPageCreateRelease
        // upwards. The >= relies on the numeric order of the page codes: the three menu pages must
        // stay below kPageCreateRelease, or the button would be expected on them as well.
        const bool hasAction = code == kPageWatermarkScanner || code == kPageTranscoder || code == kPageBurnAudioCd ||
                               code == kPageBurnWatermarkCd || code >= kPageCreateRelease;
        EXPECT_EQ(m_window->BarButton(CPlenkAgentDlg::kPageAction)->isVisible(), hasAction) << code;
    }
    // Showing the burn page listed the drives: none here.
    m_window->BurnWindow()->WaitForWorkers();
    // Read only after the wait for the workers, since a list still being filled could look empty
    // for the wrong reason.
    EXPECT_TRUE(m_window->BurnWindow()->Model().NoDrives());
    QWidget* order = m_window->CurrentPage();
    m_window->ShowPage(kPageUploadFile);  // keeps the window and the title
    EXPECT_EQ(m_window->CurrentPage(), order);
    EXPECT_EQ(m_window->windowTitle(), "PLENK Manager - Create Order");

    // Main menu button 1 opens the release page when is_advertising is 0 and the order page when
    // it is 1. The flag is changed after the log-in, so the click has to read the current value.
    // The download menu is shown in between so that the second click starts from another page.
    m_window->Settings()->is_advertising = 0;
    m_window->OnMainMenuButton(1);
    EXPECT_EQ(m_window->PageCode(), kPageCreateRelease);
    m_window->ShowPage(kPageDownloadMenu);
    m_window->Settings()->is_advertising = 1;
    m_window->OnMainMenuButton(1);
    EXPECT_EQ(m_window->PageCode(), kPageCreateOrder);

    m_window->ShowPage(kPageDownloadMenu);
    // Sliding the menu out moves only the left edge and the width, to 26 and 753; top and height
    // must equal those saved here. The second toggle must restore the saved rectangle exactly.
    const QRect shown = m_window->PageArea();
    m_window->OnShowHideMenu();
    EXPECT_EQ(m_window->PageArea(), QRect(26, shown.top(), 753, shown.height()));
    EXPECT_TRUE(m_window->DownloadMenu()->IsSlid());
    m_window->OnShowHideMenu();
    EXPECT_EQ(m_window->PageArea(), shown);
    EXPECT_FALSE(m_window->DownloadMenu()->IsSlid());
}

// The menus only signal: a click on a menu button reaches the main window's page table.
TEST_F(MainWindowTest, MenuButtonsOpenTheirPagesThroughTheMainWindow)
{
    LogIn();
    m_window->MainMenu()->Button(3)->click();
    EXPECT_EQ(m_window->PageCode(), kPageBurnMenu);
    auto* burnMenu = qobject_cast<CSubMenuDlg*>(m_window->CurrentPage());
    // The cast yields null if the page is of another class, so the test has to stop here before it
    // uses the pointer.
    ASSERT_NE(burnMenu, nullptr);
    burnMenu->Button(1292)->click();
    EXPECT_EQ(m_window->PageCode(), kPageBurnAudioCd);
    // The page shown is the very window BurnWindow() returns, not a second one, so job state read
    // through that accessor is that of the page the user sees.
    EXPECT_EQ(m_window->CurrentPage(), m_window->BurnWindow());

    m_window->MainMenu()->Button(2)->click();
    EXPECT_EQ(m_window->PageCode(), kPageWatermarkMenu);
    auto* toolsMenu = qobject_cast<CSubMenuDlg*>(m_window->CurrentPage());
    ASSERT_NE(toolsMenu, nullptr);
    toolsMenu->Button(1243)->click();
    EXPECT_EQ(m_window->PageCode(), kPageWatermarkScanner);
    EXPECT_EQ(m_window->CurrentPage(), m_window->Scanner());
}

// A job works on the copy it took at its start: a reload of the preferences
// changes the window's record, not the job's view.
TEST_F(MainWindowTest, AJobsSettingsCopyOutlivesAReload)
{
    LogIn();
    // Held by value: the reload below changes polling_frequency from "5" to "42" in the window's
    // record, while this copy must still say "5".
    const AgentSettings job = m_window->ReleaseWindow()->SettingsSnapshot();
    ASSERT_TRUE(WriteConfigValue(m_home.path(), "polling_frequency", "42"));
    LoadAgentSettings(*m_window->Settings());
    EXPECT_EQ(m_window->Settings()->polling_frequency, "42");
    EXPECT_EQ(job.polling_frequency, "5");
    // The reload must leave the token alone, since the session that is running was opened with it.
    EXPECT_EQ(job.agent_token, m_window->Settings()->agent_token);
}

TEST_F(MainWindowTest, CanEndSessionRefusesWhileEachKindOfJobRuns)
{
    LogIn();
    // With no job running the check agrees silently; texts appear only for refusals.
    EXPECT_TRUE(m_window->CanEndSession());
    EXPECT_TRUE(m_user->Texts().empty());

    // These setters only mark a job as running, which is enough for the check and needs no real
    // upload or disc.
    m_window->ReleaseWindow()->SetUploadRunning(true);
    m_window->BurnWindow()->SetRipping(true);
    // A check that the service answers slowly.
    m_service.setReply("DownloadAsset", "<NoDelivery/>", 200, false, 1, 2.0);
    m_window->DownloadMenu()->RunScheduledCheck();
    ASSERT_TRUE(m_window->DownloadMenu()->IsJobRunning());
    EXPECT_FALSE(m_window->CanEndSession());
    // One call reports the three running jobs in this order, so the check does not stop at the
    // first it finds.
    EXPECT_EQ(m_user->Texts(),
              (std::vector<std::string>{
                  kRelease, "You are in the process of creating an audio CD. Please cancel before continuing.",
                  "You are in the process of downloading files. Please cancel before continuing."}));

    m_user->Clear();
    m_window->BurnWindow()->SetRipping(false);
    // The slow download check has to be over first, or its own refusal would join the list
    // expected below.
    ASSERT_TRUE(WaitForDownloadIdle());
    // The release window's running mark is still set from above, yet a single text is expected:
    // with is_advertising at 1 the refusal names the order and not the release.
    m_window->Settings()->is_advertising = 1;
    m_window->OrderWindow()->SetUploadRunning(true);
    EXPECT_FALSE(m_window->CanEndSession());
    EXPECT_EQ(m_user->Texts(), std::vector<std::string>{
                                   "You are in the process of creating an order. Please cancel before continuing."});
}

TEST_F(MainWindowTest, ALogOffDuringARealUploadIsRefused)
{
    // A user of the socket upload route (no permission 82).
    m_service.setReply("GetAgentConfiguration",
                       "<AgentConfiguration><ContactName>Local Tester</ContactName><UploadSocketHost2>127.0.0.1"
                       "</UploadSocketHost2><UploadSocketPort2>" +
                           std::to_string(m_service.uploadPort()) +
                           "</UploadSocketPort2><Permissions><PermissionID>78</PermissionID></Permissions>"
                           "<ContactListIDs><ContactListDetails>Local 5</ContactListDetails></ContactListIDs>"
                           "</AgentConfiguration>");
    // The log-in comes after the reply is set because it is what fetches the upload host and port.
    LogIn();
    CDlgUpload* page = m_window->ReleaseWindow();
    const std::string path = m_home / "song.wav";
    WriteFile(path, std::string(70000, 'x'));
    // Sized from the model so that the column constants index inside the row; columns not filled
    // in below stay empty strings.
    std::vector<std::string> row(page->Model().ColumnCount());
    row[kUploadPath] = path;
    row[kUploadFormat] = "wav";
    row[kUploadTitle] = "Song";
    row[kUploadArtist] = "Local Band";
    row[kUploadMetaTypeId] = kReleaseMetaTypeAudio;
    page->AddRow(row);

    // Starts as true so that the test fails if the timer below never fires during the upload.
    bool canEnd = true;
    // OnUpload returns only when the upload is over, but it lets events run meanwhile. The zero
    // timer therefore fires inside it and asks for the ending while the file is under way.
    QTimer::singleShot(0, m_window.get(), [&] { canEnd = m_window->CanEndSession(); });
    page->OnUpload();
    EXPECT_FALSE(canEnd);
    // The refusal must come first and the upload's failure message second; this check also keeps
    // the indexing below within the list.
    ASSERT_FALSE(m_user->Texts().empty());
    EXPECT_EQ(m_user->Texts()[0], kRelease);
    // This service stores no uploads: the file failed, stays listed, and the
    // message quotes the support numbers the log-in set.
    EXPECT_EQ(page->Model().RowCount(), 1);
    ASSERT_EQ(m_user->Texts().size(), 2u);
    EXPECT_EQ(m_user->Texts()[1],
              "Some files failed to upload, they have been left in the upload window. Please "
              "review & attempt to re-upload. If you have any questions please call Support at "
              "+1 800 555 0170 in North America or +44 20 7946 0170 in Europe.");
    m_user->Clear();
    // A failed file that stays listed is no running job, so it does not block the ending.
    EXPECT_TRUE(m_window->CanEndSession());
    EXPECT_TRUE(m_user->Texts().empty());
}

TEST_F(MainWindowTest, DeclinedOrRefusedExitKeepsTheSessionPolling)
{
    LogIn();
    m_user->SetAnswer(false);
    // A declined question changes nothing: no exit is requested, the exit timer stays off and
    // polling goes on.
    m_window->OnExit();
    EXPECT_FALSE(m_window->IsExitRequested());
    EXPECT_TRUE(m_window->PollingTimer().isActive());
    EXPECT_FALSE(m_window->ExitTimer().isActive());

    m_user->SetAnswer(true);
    m_window->ReleaseWindow()->SetUploadRunning(true);
    // Agreeing is not yet the end. The request is noted and the timer started here, and only
    // OnExitTimer finds the running upload; it then withdraws the request and leaves the session
    // logged in and polling.
    m_window->OnExit();
    EXPECT_TRUE(m_window->IsExitRequested());
    EXPECT_TRUE(m_window->ExitTimer().isActive());
    m_window->OnExitTimer();
    EXPECT_TRUE(m_window->IsLoggedIn());
    EXPECT_FALSE(m_window->IsExitRequested());
    EXPECT_TRUE(m_window->PollingTimer().isActive());
    // Only the last text is compared, because the exit questions asked earlier are in the list as
    // well.
    EXPECT_EQ(m_user->Texts().back(), kRelease);

    m_window->ReleaseWindow()->SetUploadRunning(false);
    m_window->OnExit();
    m_window->OnExitTimer();
    EXPECT_TRUE(m_window->IsEnded());
    EXPECT_FALSE(m_window->IsLoggedIn());
}

// From the agreed log-off to the exit timer's check nothing starts: the
// pages and the menu take no clicks, and the Home button, the tray and the
// polling start no check, so the check sees every job the teardown ends.
TEST_F(MainWindowTest, NothingStartsOnceAnEndingIsAgreed)
{
    LogIn();
    // Taken as a baseline, so checks made up to this point do not count; what matters is that the
    // number does not grow.
    const std::size_t checks = m_service.requestsOf("DownloadAsset").size();
    m_window->ShowPage(kPageDownloadMenu);
    CPlenkCBitmapButton* check = m_window->DownloadMenu()->Button(CSubMenuDownloadDlg::kCheck);
    ASSERT_TRUE(check->isEnabled());
    m_window->OnLogInOff();  // answered yes
    ASSERT_TRUE(m_window->ExitTimer().isActive());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(m_window->MainMenu()->isEnabled());

    check->click();
    m_window->BarButton(CPlenkAgentDlg::kHome)->click();
    m_window->OnTrayCommand(CSystemTray::kCmdCheckForDownloads);
    // Sixty ticks is also what ExpireAtTheNextCheck uses in PageDialogEndingsTest to reach a
    // scheduled check, so a polling that still acted would show up here.
    for (int tick = 0; tick < 60; ++tick) m_window->OnPollingTimer();
    // Gives a check started by mistake time to reach the service before the requests are counted.
    QTest::qWait(200);
    EXPECT_EQ(m_service.requestsOf("DownloadAsset").size(), checks);
    EXPECT_FALSE(m_window->DownloadMenu()->IsJobRunning());

    m_window->OnExitTimer();
    EXPECT_FALSE(m_window->IsLoggedIn());
    EXPECT_EQ(m_user->Texts(), std::vector<std::string>{"Are you sure you want to log off?"});
    EXPECT_TRUE(m_window->MainMenu()->isEnabled()) << "the log-in layout's menu, its buttons off";
    EXPECT_FALSE(m_window->MainMenu()->Button(0)->isEnabled());
}

// An updater started for this program waits for it to end (the installer
// mode, or an update it started): the exit waits for no updater, and the
// updater goes on once this program has ended.
TEST_F(MainWindowTest, ExitWithAnUpdaterWaitingForThisProgramEndsAtOnce)
{
    LogIn();
    // A stand-in under the updater's name that waits for this program as the updater does.
    TempDir bin;
    RunCommand("cp /usr/bin/flock '" + bin / kUpdaterProgram + "'");
    const std::string wentOn = m_home / "updater-went-on";
    // flock blocks until it gets the lock on the home folder's lock file and then runs touch. The
    // file wentOn therefore appears only once this program has let go of that lock.
    const pid_t updater = SpawnTiedToTest({bin / kUpdaterProgram, HomeInUseLockPath(m_home.path()), "touch", wentOn});
    ASSERT_GT(updater, 0);
    QTest::qWait(200);
    EXPECT_FALSE(std::filesystem::exists(wentOn)) << "it waits while this program runs";

    const auto start = std::chrono::steady_clock::now();
    m_window->OnExit();  // answered yes
    m_window->OnExitTimer();
    EXPECT_TRUE(m_window->IsEnded());
    // The updater waits for this program, so an exit that waited for the updater in turn could not
    // finish; the limit turns such a wait into a failure.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    m_window.reset();  // the program's end
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(wentOn); }, kHangGuardMs));
    // Reaps the child, so that no finished process entry is left behind for later tests.
    waitpid(updater, nullptr, 0);
}

TEST_F(MainWindowTest, EveryLogInUsesANewTokenAndRestartsTheInactivityCount)
{
    LogIn();
    const std::string firstToken = m_window->Settings()->agent_token;
    // Brings the idle count well above zero, so that the 0 expected after the second log-in proves
    // a restart.
    for (int minute = 0; minute < 100; ++minute) m_clock.InactivityTick();

    m_window->OnLogInOff();  // answered yes
    ASSERT_TRUE(m_window->ExitTimer().isActive());
    m_window->OnExitTimer();
    EXPECT_FALSE(m_window->IsLoggedIn());
    EXPECT_FALSE(m_window->InactivityTimer().isActive());
    EXPECT_EQ(m_window->PageCode(), kPageLogin);
    // The new token is already in place after the log-off, before the next log-in begins.
    EXPECT_NE(m_window->Settings()->agent_token, firstToken);
    EXPECT_EQ(m_window->Tray()->TooltipText(), "PLENK Manager - Logged Off");

    // The log-off has opened the next log-in page by itself, so closing that page is all the
    // second log-in needs.
    CloseLogInPage(*m_window);  // the new log-in page has closed
    ASSERT_TRUE(m_window->IsLoggedIn());
    EXPECT_TRUE(m_window->InactivityTimer().isActive());
    EXPECT_EQ(m_clock.IdleMinutes(), 0);
    EXPECT_EQ(m_service.requestsOf("GetAgentConfiguration").size(), 2u);
}

TEST_F(MainWindowTest, ASecondProcessVerbWhileLoggedOffOffersTheLogIn)
{
    m_user->SetAnswer(true);
    // Compared as a difference, so log-in pages opened earlier do not matter.
    const int before = m_login.Openings();
    m_window->HandleMessage(0x40A);
    EXPECT_EQ(m_user->Texts(), std::vector<std::string>{
                                   "You need to be logged in to Check For Downloads\nWould you like to log in now?"});
    EXPECT_EQ(m_login.Openings(), before + 1);
}

TEST_F(MainWindowTest, AForcedUpdateStartsTheUpdaterWithTheTokenOutOfItsCommandLine)
{
    const std::string updater = m_home / "PLENKAPPUpdate";
    // The script writes its process number beside itself, then sleeps for two seconds so that its
    // process entry can still be read below.
    WriteFile(updater, "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/updater.pid\"\nsleep 2\n");
    chmod(updater.c_str(), 0755);
    m_service.setReply("AgentUpdateAvailable", "<UpdateAction><Response>ForceUpdate</Response></UpdateAction>");

    // The update check is part of the log-in, so the window has already ended when this returns.
    LogIn();
    EXPECT_TRUE(m_window->IsEnded());  // the program ends for the update
    const std::string token = m_window->Settings()->agent_token;
    std::string pid;
    // Polls up to 100 times at 20 ms, about two seconds. A file that exists but is still empty is
    // tried again, which covers the moment between its creation and the write.
    for (int i = 0; i < 100 && pid.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pid = ReadFile(m_home / "updater.pid");
    }
    ASSERT_FALSE(pid.empty());
    // Drops the newline that echo adds; the check above makes sure there is a character to remove.
    pid.pop_back();
    const std::string cmdline = platform::ProcessFile(std::stoi(pid), "cmdline").value_or("");
    // This also guards the next check: had the process already gone, the command line would be
    // empty and the token's absence would prove nothing.
    EXPECT_NE(cmdline.find(std::string("-ag")), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find(token), std::string::npos);
    // The token travels in the environment instead. On Linux other users can by default read a
    // process's command line, but not its environment.
    EXPECT_NE(platform::ProcessFile(std::stoi(pid), "environ").value_or("").find("PLENK_AGENT_TOKEN=" + token),
              std::string::npos);
}

TEST_F(MainWindowTest, AnUpdaterThatCannotStartKeepsTheProgramAndSaysSo)
{
    // No updater beside the program nor in the home folder.
    ASSERT_FALSE(std::filesystem::exists(m_home / "PLENKAPPUpdate"));
    // Answering No to the failure question leaves the launch page closed, and the log-in carries
    // on to a normal session.
    m_user->SetAnswer(false);
    m_service.setReply("AgentUpdateAvailable", "<UpdateAction><Response>ForceUpdate</Response></UpdateAction>");
    LogIn();
    EXPECT_FALSE(m_window->IsEnded());
    EXPECT_TRUE(m_window->IsLoggedIn());
    EXPECT_EQ(m_user->Texts(), std::vector<std::string>{kUpdateFailedQuestion});

    // The manual check reports it as well.
    m_user->Clear();
    m_user->SetAnswer(true);  // "update now", then YES opens the launch page
    m_service.setReply("CheckForUpdates", "<UpdateAction><Response>true</Response></UpdateAction>");
    m_window->OnTrayCommand(CSystemTray::kCmdCheckForUpdates);
    // Two texts are due, the offer and then the failure; the minute is only an upper limit, as the
    // wait ends as soon as both are there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_user->Texts().size() == 2; }, 60000));
    EXPECT_EQ(m_user->Texts(), (std::vector<std::string>{"Manager updates are available, would you like to update now?",
                                                         kUpdateFailedQuestion}));
    EXPECT_FALSE(m_window->IsEnded());
}

// Each update check's service call, held by the service, leaves the window's
// thread free: a timer of that thread keeps ticking while the call is held,
// the forced update's notice stays on screen while that thread goes on, and
// the user then sees what the answer asks for.
TEST_F(MainWindowTest, ATimerOfTheWindowsThreadTicksWhileTheServiceHoldsAnUpdateCheck)
{
    const std::string forcedNotice = "! Important PLENK Manager Update !";
    // One row per check: `operation` is the call the service holds, `start` sets it off, and
    // `answered` turns true once the window has dealt with the reply. `texts` and `notice` are
    // what the user must have seen by then.
    const struct {
        const char* check;
        const char* operation;
        const char* reply;
        std::function<void()> start;
        std::function<bool()> answered;
        std::vector<std::string> texts;
        bool notice;
    } checks[] = {
        {"the log-in's, forced (the updater cannot start)", "AgentUpdateAvailable",
         "<UpdateAction><Response>ForceUpdate</Response></UpdateAction>",
         [this] {
             // The two steps are called directly because LogIn() comes back only after the log-in
             // is over, and the test has to look while the call is still held.
             m_window->StartLogin();
             m_window->OnLoginWatchTimer();
         },
         [this] { return !m_window->IsLoggingIn(); }, {kUpdateFailedQuestion}, true},
        {"the tray's", "CheckForUpdates", "<UpdateAction><Response>true</Response></UpdateAction>",
         [this] { m_window->OnTrayCommand(CSystemTray::kCmdCheckForUpdates); },
         [this] { return !m_user->Texts().empty(); },
         {"Manager updates are available, would you like to update now?"}, false},
    };
    m_user->SetAnswer(false);
    // The order of the rows matters: the first logs in, and the tray's check in the second runs in
    // that session.
    for (const auto& c : checks) {
        SCOPED_TRACE(c.check);
        m_user->Clear();
        m_service.setReply(c.operation, c.reply, 200, true, 1, 6.0);
        int ticks = 0;
        bool noticeSeen = false;
        // Lives on the window's thread, so it ticks only while that thread handles events.
        // Declared after the counters its handler refers to, it is destroyed before them.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            // The notice is looked for among the visible top-level windows; rfind with position 0
            // tests whether the message starts with the given text.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* wait = qobject_cast<CDlgDownloadChild*>(widget);
                    wait && wait->isVisible() && wait->MessageText().toStdString().rfind(forcedNotice, 0) == 0)
                    noticeSeen = true;
        });
        ticker.start(20);
        c.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_service.requestsOf(c.operation).size() == 1; }, 60000));
        // Ticks are counted from the moment the call reached the service. If 30 had passed by
        // then, the wait below ends at 40, about 200 ms later and far inside the delay of the
        // reply.
        const int atCall = ticks;
        // The second condition ends the wait if the thread was blocked: the ticks then stand still
        // until the reply is handled, and the next check reports it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= atCall + 10 || c.answered(); }, 60000));
        EXPECT_FALSE(c.answered()) << "the window's thread waited for the held call";
        ASSERT_TRUE(QTest::qWaitFor(c.answered, 60000));
        EXPECT_EQ(m_user->Texts(), c.texts);
        EXPECT_EQ(noticeSeen, c.notice);
        EXPECT_FALSE(m_window->IsEnded());
        m_service.reset();
    }
    EXPECT_TRUE(m_window->IsLoggedIn());
}

// While the service holds the log-in's update check, the tray shows the
// log-in under way, and Log In, Open Manager and Check For Downloads chosen
// from its menu say so and start nothing (no log-off question, no second
// log-in page); once the answer comes the session begins.
TEST_F(MainWindowTest, TrayCommandsWhileTheUpdateCheckIsHeldSayTheLogInRuns)
{
    m_user->SetAnswer(false);
    // Held until releaseHeld below, not for a set time, so the three commands run during the
    // log-in however slow the machine is.
    m_service.holdReply("AgentUpdateAvailable", "<UpdateAction><Response>NoUpdate</Response></UpdateAction>");
    m_window->StartLogin();
    m_window->OnLoginWatchTimer();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_service.requestsOf("AgentUpdateAvailable").size() == 1; }, kHangGuardMs));
    CSystemTray* tray = m_window->Tray();
    EXPECT_EQ(tray->TooltipText().toStdString(), "PLENK Manager - Logging In");
    // Finds an entry by the command number it carries, because the label of the same entry changes
    // with the session's state.
    const auto entry = [tray](int command) -> QAction* {
        for (QAction* action : tray->Menu()->actions())
            if (action->data().toInt() == command) return action;
        return nullptr;
    };
    ASSERT_NE(entry(CSystemTray::kCmdLogIn), nullptr);
    EXPECT_EQ(entry(CSystemTray::kCmdLogIn)->text().toStdString(), "Logging In...");
    // Must still be the same after the three commands; a rise would mean that one of them opened a
    // second log-in page.
    const auto pages = m_login.Openings();
    for (const int command :
         {CSystemTray::kCmdLogIn, CSystemTray::kCmdOpenManager, CSystemTray::kCmdCheckForDownloads}) {
        SCOPED_TRACE(command);
        m_user->Clear();
        entry(command)->trigger();
        // The answer may come only after events have run, so it is waited for; comparing the whole
        // list then shows that no log-off question came with it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_user->Texts().empty(); }, kHangGuardMs));
        EXPECT_EQ(m_user->Texts(), std::vector<std::string>{"Please Wait, Logging into PLENK..."});
    }
    EXPECT_EQ(m_login.Openings(), pages);
    EXPECT_TRUE(m_window->IsLoggingIn());
    m_service.releaseHeld("AgentUpdateAvailable");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->IsLoggingIn(); }, kHangGuardMs));
    EXPECT_TRUE(m_window->IsLoggedIn());
    EXPECT_EQ(tray->TooltipText().toStdString(), "PLENK Manager - Logged In");
    // The third label of the same kCmdLogIn entry: it reads "Logging In..." during the log-in and
    // "Log Off" in a session, where choosing it logs off.
    EXPECT_EQ(entry(CSystemTray::kCmdLogIn)->text().toStdString(), "Log Off");
}
