// The endings of a session (log-off, exit, an expired token, inactivity) in
// the real main window while a page holds a loop of its own open: a file
// chooser, the chooser's own warning above it, a message box or a wait for
// a worker. No page is deleted under its loop; the ending closes the dialogs
// as Cancel would (the warning first, as the user's close would) and ends
// the pages once they have returned. The messages of an ending hold nothing, and a
// repeated log-off or exit finds its question already open.
#include "core/settings/AgentSettings.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/CSubMenuDownloadDlg.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/RunOnWorker.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"
#include "tests/support/ChooserWarning.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/HangGuard.h"
#include "tools/burn/ui/CDlgBurn.h"
#include "upload/files/ui/CDlgUpload.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace plenk;
using namespace plenk::test;

namespace {

const std::string kLogOffQuestion = "Are you sure you want to log off?";
const std::string kSuperseded =
    "Your PLENK Manager has been logged in from another location. If you have any questions contact PLENK Customer "
    "Support for assistance: support@plenk.test / +1 800 555 0170.";

std::string BoxText(const CPlenkMessageBoxDlg& box)
{
    for (const QLabel* label : box.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) return label->text().toStdString();
    return {};
}

std::vector<CPlenkMessageBoxDlg*> VisibleBoxes(const std::string& text)
{
    std::vector<CPlenkMessageBoxDlg*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<CPlenkMessageBoxDlg*>(widget); box && box->isVisible() && BoxText(*box) == text)
            boxes.push_back(box);
    return boxes;
}

bool AFileChooserShows()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QFileDialog*>(widget) && widget->isVisible()) return true;
    return false;
}

class EndingsWindowTest;

struct Ending {
    const char* name;
    std::function<void(EndingsWindowTest&, CPlenkAgentDlg&)> start;
    bool exits = false;
};

struct PageLoop {
    const char* name;
    std::function<QWidget*(CPlenkAgentDlg&)> page;
    // Runs the loop on the page; `release` ends a worker's wait.
    std::function<void(CPlenkAgentDlg&, QWidget&, std::atomic<bool>& started, std::atomic<bool>& release)> run;
    std::function<bool(std::atomic<bool>& started)> isOpen;
};

class EndingsWindowTest : public SessionWindowTest<HttpLoginPage> {
protected:
    void SetUp() override
    {
        SessionWindowTest::SetUp();
        // The user answers the log-off question only; the pages' boxes stay open.
        m_user.reset();
        QObject::connect(&m_answerer, &QTimer::timeout, [] {
            for (CPlenkMessageBoxDlg* box : VisibleBoxes(kLogOffQuestion)) box->ButtonA()->click();
        });
        m_answerer.start(20);
    }

public:
    // The polling timer's ticks up to the scheduled check.
    void PollOnce()
    {
        for (int tick = 1; tick <= 60; ++tick) m_window->OnPollingTimer();
    }
    // The session's token expires; the next poll finds it out.
    void ExpireAtTheNextPoll()
    {
        m_window->Settings()->limit_download_times = 0;
        m_service.expireToken(m_window->Settings()->agent_token);
        PollOnce();
    }

protected:
    void EndWithEachPageLoopOpen(const Ending& ending);

    QTimer m_answerer;
};

}  // namespace

// Each of the pages' loops in turn is open when `ending` comes.
void EndingsWindowTest::EndWithEachPageLoopOpen(const Ending& ending)
{
    const PageLoop loops[] = {
        {"the burn page's file chooser", [](CPlenkAgentDlg& w) -> QWidget* { return w.BurnWindow(); },
         [](CPlenkAgentDlg&, QWidget& page, auto&, auto&) { static_cast<CDlgBurn&>(page).OnAddFiles(); },
         [](auto&) { return AFileChooserShows(); }},
        {"the upload page's file chooser with its own warning",
         [](CPlenkAgentDlg& w) -> QWidget* { return w.ReleaseWindow(); },
         [](CPlenkAgentDlg&, QWidget& page, auto&, auto&) { static_cast<CDlgUpload&>(page).OnAddFiles(); },
         [](std::atomic<bool>& typed) {
             // A name that does not exist, typed into the chooser: its "File not found." shows above it.
             if (AChoosersOwnWarningShows()) return true;
             if (!typed) typed = TypeANameThatDoesNotExistSoon();
             return false;
         }},
        {"the download menu's outside-period question", [](CPlenkAgentDlg& w) -> QWidget* { return w.DownloadMenu(); },
         [](CPlenkAgentDlg& w, QWidget& page, auto&, auto&) {
             AgentSettings& s = *w.Settings();
             s.limit_download_times = 1;
             s.limit_download_start_time = ClockHoursFromNow(2);
             s.limit_download_end_time = ClockHoursFromNow(3);
             static_cast<CSubMenuDownloadDlg&>(page).OnCheckForDownloads();
         },
         [](auto&) { return !VisibleBoxes(CSubMenuDownloadDlg::kOutsidePeriodQuestion).empty(); }},
        {"a page's wait for its worker", [](CPlenkAgentDlg& w) -> QWidget* { return w.BurnWindow(); },
         [](CPlenkAgentDlg&, QWidget&, std::atomic<bool>& started, std::atomic<bool>& release) {
             RunOnWorker([&] {
                 started = true;
                 while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
             });
         },
         [](std::atomic<bool>& started) { return started.load(); }},
    };
    for (const PageLoop& loop : loops) {
        SCOPED_TRACE(std::string(ending.name) + " with " + loop.name + " open");
        CreateWindow();
        LogIn();
        ASSERT_TRUE(m_window->IsLoggedIn());
        const QPointer<QWidget> page = loop.page(*m_window);
        ASSERT_TRUE(page);
        const int openings = m_login.Openings();
        const PersonAtTheHangGuard person;
        bool returned = false, pageLivedOn = false, triggered = false;
        std::atomic<bool> started = false, release = false;
        QTimer::singleShot(0, page, [&, window = m_window.get()] {
            loop.run(*window, *page, started, release);
            pageLivedOn = !page.isNull();  // the code after the loop may touch its page
            returned = true;
        });
        QTimer trigger;
        QObject::connect(&trigger, &QTimer::timeout, [&] {
            if (!triggered && !returned && loop.isOpen(started)) {
                triggered = true;
                ending.start(*this, *m_window);
            }
            // A worker's wait ends with its work, once the ending has begun.
            if (triggered && !m_window->IsLoggedIn()) release = true;
        });
        trigger.start(20);
        EXPECT_TRUE(QTest::qWaitFor([&] { return returned && page.isNull(); }, kHangGuardMs))
            << "returned " << returned << ", page " << !page.isNull();
        trigger.stop();
        EXPECT_TRUE(triggered);
        EXPECT_FALSE(person.Came()) << "the ending waited for a person";
        EXPECT_TRUE(pageLivedOn) << "no page is deleted while its loop runs";
        EXPECT_EQ(OpenNestedLoops(), 0);
        if (ending.exits) {
            EXPECT_TRUE(m_window->IsEnded());
        } else {
            // Back at the log-in page, with new pages.
            EXPECT_EQ(m_login.Openings(), openings + 1);
            EXPECT_TRUE(m_window->BurnWindow() && m_window->DownloadMenu());
        }
        m_window.reset();
    }
}

TEST_F(EndingsWindowTest, ALogOffWithAPagesDialogOrWorkerWaitOpenEndsCleanly)
{
    EndWithEachPageLoopOpen({"log-off", [](EndingsWindowTest&, CPlenkAgentDlg& w) {
                                 w.OnLogInOff();
                                 w.OnExitTimer();
                             }});
}

TEST_F(EndingsWindowTest, AnExitWithAPagesDialogOrWorkerWaitOpenEndsCleanly)
{
    EndWithEachPageLoopOpen({"exit",
                             [](EndingsWindowTest&, CPlenkAgentDlg& w) {
                                 w.OnExit();
                                 w.OnExitTimer();
                             },
                             true});
}

TEST_F(EndingsWindowTest, AnExpiredTokenWithAPagesDialogOrWorkerWaitOpenEndsCleanly)
{
    EndWithEachPageLoopOpen({"expired token", [](EndingsWindowTest& t, CPlenkAgentDlg&) { t.ExpireAtTheNextPoll(); }});
}

TEST_F(EndingsWindowTest, AnInactivityLogOffWithAPagesDialogOrWorkerWaitOpenEndsCleanly)
{
    EndWithEachPageLoopOpen({"inactivity", [](EndingsWindowTest&, CPlenkAgentDlg& w) {
                                 for (int minute = 1; minute <= 180; ++minute) w.OnInactivityTimer();
                             }});
}

// The message of a superseded session waits for nobody: the program logs in
// again, polls and takes a second expiry while it is open; the second
// message replaces the first.
TEST_F(EndingsWindowTest, ASecondExpiryWhileTheMessageIsOpenIsLoggedInAgainAndPollingGoesOn)
{
    CreateWindow();
    LogIn();
    // A message shown modally would hold the session: such a box is closed
    // at once, and the test fails.
    bool held = false;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        for (CPlenkMessageBoxDlg* box : VisibleBoxes(kSuperseded))
            if (box->isModal()) {
                held = true;
                box->ButtonC()->click();
            }
    });
    watchdog.start(50);
    for (int expiry = 1; expiry <= 2; ++expiry) {
        SCOPED_TRACE(expiry);
        const std::string token = m_window->Settings()->agent_token;
        ExpireAtTheNextPoll();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !held && m_window->Settings()->agent_token != token && m_window->IsLoggedIn() &&
                       !m_window->IsLoggingIn() && VisibleBoxes(kSuperseded).size() == 1;
            },
            kHangGuardMs))
            << "held " << held;
        EXPECT_TRUE(WaitForDownloadIdle());
        EXPECT_TRUE(m_window->PollingTimer().isActive());
    }
    // The second message replaced the first; the polling goes on beside it.
    const std::size_t checks = m_service.requestsOf("DownloadAsset").size();
    PollOnce();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_service.requestsOf("DownloadAsset").size() > checks; }, kHangGuardMs));
    EXPECT_TRUE(WaitForDownloadIdle());
    EXPECT_FALSE(held);
    EXPECT_EQ(VisibleBoxes(kSuperseded).size(), 1u);
    watchdog.stop();
}

TEST_F(EndingsWindowTest, ARepeatedExitOrLogOffShowsOneQuestionAndBringsItForward)
{
    CreateWindow();
    LogIn();
    std::size_t most = 0;
    bool sent = false, answered = false;
    int ticksSinceSent = 0;
    // Counts the open questions; once the repeated commands have come, answers them all No.
    QTimer observer;
    QObject::connect(&observer, &QTimer::timeout, [&] {
        const std::vector<CPlenkMessageBoxDlg*> open = VisibleBoxes(kLogOffQuestion);
        most = std::max(most, open.size());
        if (!sent || (open.size() < 2 && ++ticksSinceSent < 10)) return;
        if (!open.empty()) {
            EXPECT_TRUE(open.back()->isActiveWindow()) << "brought forward";
        }
        for (CPlenkMessageBoxDlg* box : open) box->ButtonB()->click();
    });
    observer.start(20);
    m_answerer.stop();
    QTimer::singleShot(0, m_window.get(), [&] {
        m_window->OnTrayCommand(CSystemTray::kCmdExit);
        answered = true;
    });
    QTimer repeat;
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        if (sent || VisibleBoxes(kLogOffQuestion).empty()) return;
        sent = true;
        // The question goes behind another window, then the commands come again.
        m_window->show();
        m_window->activateWindow();
        m_window->OnTrayCommand(CSystemTray::kCmdExit);
        m_window->OnTrayCommand(CSystemTray::kCmdExit);
        m_window->OnTrayCommand(CSystemTray::kCmdLogIn);  // the Log Off entry while logged in
    });
    repeat.start(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered && VisibleBoxes(kLogOffQuestion).empty(); }, kHangGuardMs));
    EXPECT_EQ(most, 1u);
    EXPECT_TRUE(m_window->IsLoggedIn());
    EXPECT_FALSE(m_window->IsExitRequested());
    EXPECT_FALSE(m_window->ExitTimer().isActive());
}
