// The web pages' own dialogs (alert, confirm, prompt, the question before a
// page is left, the file chooser, the chooser's own warning) in real web views, served by the local
// service: an ending closes each as the user's Cancel would, the page gets
// its cancel answer, and no view is deleted beneath a dialog, whichever
// window shows the page and whichever ending comes.
#include "core/settings/Folders.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/browser/BrowserLoginPage.h"
#include "shell/app/browser/CLoginDlg.h"
#include "shell/app/pages/CLandingPageChildDlg.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "tests/shell/app/SessionWindowTest.h"
#include "tests/support/ChooserWarning.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace plenk;
using namespace plenk::test;

namespace {

const char kLoginPath[] = "/PLENK.WebApp.Public/Secure/Manager/Login.aspx";
const char kLandingPath[] = "/PLENK.WebApp.Public/Manager/Agent/LandingPage/LandingPage.aspx";
const char kAnswerPath[] = "/answer";
const std::string kLogOffQuestion = "Are you sure you want to log off?";

// A page that opens one of its dialogs. `click`: it needs the user's click
// on the page first (the chooser, and the question before the page is left,
// which a page gets only after the user has acted on it); the test's clicks
// may come more than once, the page acts on the first. `answer`: the
// script the test runs once the dialog has closed, when the dialog's own
// code cannot report (the page then stays as it was).
struct PageDialog {
    const char* name;
    const char* body;
    bool click;
    const char* expected;  // the query of the page's answer
    const char* answer = nullptr;
    // The ending comes once the chooser's own warning ("File not found.")
    // shows above it: a name that does not exist was typed and Return pressed.
    bool choosersOwnWarning = false;
};

const char kFileChooserBody[] =
    "<input type='file' id='f' style='width:100%;height:100vh'><script>var f = document.getElementById('f'); "
    "f.onclick = function() { setTimeout(function() { f.disabled = true; }, 0); };</script>";
const char kFilesAnswer[] = "fetch('/answer?files=' + document.getElementById('f').files.length)";

const PageDialog kDialogs[] = {
    {"alert", "<script>alert('Maintenance tonight'); fetch('/answer?alert=returned');</script>", false,
     "alert=returned"},
    {"confirm", "<script>var r = confirm('Go on?'); fetch('/answer?confirm=' + r);</script>", false, "confirm=false"},
    {"prompt", "<script>var r = prompt('Your name?', 'dana'); fetch('/answer?prompt=' + r);</script>", false,
     "prompt=null"},
    {"beforeunload",
     "<div style='width:100%;height:100vh'>leave</div><script>window.onbeforeunload = function(e) { "
     "e.preventDefault(); e.returnValue = ''; }; document.onclick = function() { "
     "document.onclick = null; location.href = '/elsewhere'; };</script>",
     true, "unload=stayed", "fetch('/answer?unload=stayed')"},
    {"file chooser", kFileChooserBody, true, "files=0", kFilesAnswer},
    {"file chooser's own warning", kFileChooserBody, true, "files=0", kFilesAnswer, true},
};

std::string PageHtml(const PageDialog& dialog)
{
    return std::string("<!DOCTYPE html><html><body style='margin:0'>") + dialog.body + "</body></html>";
}

void ServePage(LocalService& service, const std::string& path, const PageDialog& dialog)
{
    const nlohmann::json page = {
        {"path", path}, {"body", PageHtml(dialog)}, {"content_type", "text/html; charset=utf-8"}};
    HttpPost(service.baseUrl() + "/__control/reply", page.dump());
}

// The web engine's dialogs, whoever shows them: windows of the toolkit's
// own dialog kinds.
bool APageDialogShows()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && (qobject_cast<QMessageBox*>(widget) || qobject_cast<QInputDialog*>(widget) ||
                                    qobject_cast<QFileDialog*>(widget)))
            return true;
    return false;
}

// The page's dialog runs its loop inside the test's wait: what the test does
// while it is open comes from a timer. `act` runs once, when the dialog
// shows and `ready` holds; a page that needs the user's act is clicked until
// its dialog shows (the first clicks may come before the page can take them).
class WhenThePageDialogShows final {
public:
    WhenThePageDialogShows(std::function<CExplorer1*()> browser, const PageDialog& dialog, std::function<bool()> ready,
                           std::function<void()> act)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [=, this, &dialog] {
            if (m_acted) return;
            CExplorer1* view = browser();
            if (APageDialogShows()) {
                if (!ready()) return;
                if (dialog.choosersOwnWarning && !AChoosersOwnWarningShows()) {
                    if (!m_typed) m_typed = TypeANameThatDoesNotExistSoon();
                    return;
                }
                m_acted = true;
                act();
            } else if (dialog.click && view && view->LoadsFinished() > 0 && view->focusProxy()) {
                QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, view->rect().center());
            }
        });
        m_timer.start(100);
    }
    bool Acted() const { return m_acted; }

private:
    QTimer m_timer;
    bool m_acted = false;
    bool m_typed = false;
};

bool AnswerArrived(LocalService& service, const std::string& query)
{
    for (const auto& request : service.requestsTo(kAnswerPath))
        if (request["raw_query"] == query) return true;
    return false;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string BoxText(const CPlenkMessageBoxDlg& box)
{
    for (const QLabel* label : box.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) return label->text().toStdString();
    return {};
}

}  // namespace

// The page's own code gets the answer Cancel gives, and the view lives on.
TEST(PageDialogTest, EachDialogClosedByAnEndingGivesThePageItsCancelAnswer)
{
    LocalService service;
    for (const PageDialog& dialog : kDialogs) {
        SCOPED_TRACE(dialog.name);
        const std::string path = std::string("/dialog-") + std::to_string(&dialog - kDialogs);
        ServePage(service, path, dialog);
        QWidget window;
        window.resize(640, 480);
        auto* browser = new CExplorer1(&window);
        browser->resize(640, 480);
        window.show();
        bool ended = false;
        QObject context;
        const PersonAtTheHangGuard person;
        const WhenThePageDialogShows open([browser] { return browser; }, dialog, [] { return true; },
                                          [&] { CloseNestedLoopsThen(context, [&] { ended = true; }); });
        browser->Navigate(service.baseUrl() + path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended && !APageDialogShows(); }, kHangGuardMs));
        EXPECT_FALSE(person.Came()) << "the ending waited for a person";
        if (dialog.answer) browser->page()->runJavaScript(QString::fromUtf8(dialog.answer));
        EXPECT_TRUE(QTest::qWaitFor([&] { return AnswerArrived(service, dialog.expected); }, kHangGuardMs));
        EXPECT_TRUE(service.requestsTo("/elsewhere").empty()) << "the page was not left";
        EXPECT_EQ(OpenNestedLoops(), 0);
    }
}

namespace {

class PageDialogEndingsTest;

struct Ending {
    const char* name;
    std::function<void(PageDialogEndingsTest&)> start;
    bool exits;
};

class PageDialogEndingsTest : public SessionWindowTest<BrowserLoginPage> {
protected:
    void SetUp() override
    {
        SessionWindowTest::SetUp();
        // The user answers the log-off question Yes; nobody answers the page's dialog.
        m_user.reset();
        QObject::connect(&m_answerer, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<CPlenkMessageBoxDlg*>(widget);
                    box && box->isVisible() && BoxText(*box) == kLogOffQuestion)
                    box->ButtonA()->click();
        });
        m_answerer.start(20);
    }

public:
    void Tray(int command) { m_window->OnTrayCommand(command); }
    // The token expires; the next scheduled check finds it out.
    void ExpireAtTheNextCheck()
    {
        m_window->Settings()->limit_download_times = 0;
        m_service.expireToken(m_window->Settings()->agent_token);
        for (int tick = 1; tick <= 60; ++tick) m_window->OnPollingTimer();
    }

protected:
    // Each page dialog in turn is open in `browser()` when `ending` comes.
    void EndWithEachPageDialogOpen(bool loggedIn, const Ending& ending);

    QTimer m_answerer;
};

void PageDialogEndingsTest::EndWithEachPageDialogOpen(bool loggedIn, const Ending& ending)
{
    const std::string settingsFile = SettingsFilePath(m_home.path());
    for (const PageDialog& dialog : kDialogs) {
        SCOPED_TRACE(std::string(ending.name) + " with the page's " + dialog.name + " open " +
                     (loggedIn ? "on the landing page" : "in the log-in window"));
        ServePage(m_service, loggedIn ? kLandingPath : kLoginPath, dialog);
        CreateWindow();
        const auto shownBrowser = [&]() -> CExplorer1* {
            if (loggedIn) return m_window->LandingPage() ? m_window->LandingPage()->Browser() : nullptr;
            return m_login.Window() ? m_login.Window()->Browser() : nullptr;
        };
        // Logged in: the ending comes once the log-in and its first check have ended.
        const auto ready = [&] {
            const CSubMenuDownloadDlg* downloads = m_window->DownloadMenu();
            return !loggedIn ||
                   (m_window->IsLoggedIn() && !m_window->IsLoggingIn() && downloads && !downloads->IsJobRunning());
        };
        const PersonAtTheHangGuard person;
        QPointer<CExplorer1> browser;
        std::string settingsBefore;
        std::size_t logInPages = 0;
        // The ending comes from inside the dialog's loop, as a tray command or a timer would.
        const WhenThePageDialogShows open(shownBrowser, dialog, ready, [&] {
            browser = shownBrowser();
            settingsBefore = FileBytes(settingsFile);
            logInPages = m_service.requestsTo(kLoginPath).size();
            // The next log-in's pages open no dialog.
            HttpPost(m_service.baseUrl() + "/__control/unscript",
                     nlohmann::json{{"operation", loggedIn ? kLandingPath : kLoginPath}}.dump());
            ending.start(*this);
        });
        m_window->StartLogin();  // logged in, once the service's log-in page has closed itself
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return open.Acted() && browser.isNull() && !APageDialogShows() &&
                       (ending.exits ? m_window->IsEnded() : m_service.requestsTo(kLoginPath).size() > logInPages);
            },
            kHangGuardMs))
            << "dialog shown " << open.Acted() << ", browser " << !browser.isNull() << ", dialog "
            << APageDialogShows();
        EXPECT_FALSE(person.Came()) << "the ending waited for a person";
        EXPECT_EQ(OpenNestedLoops(), 0);
        EXPECT_EQ(FileBytes(settingsFile), settingsBefore);
        // A log-off goes on at a new log-in page.
        EXPECT_EQ(m_window->IsEnded(), ending.exits);
        m_window.reset();
        m_login.Destroy();
    }
}

}  // namespace

TEST_F(PageDialogEndingsTest, TheTraysExitWithTheLogInPagesDialogOpenEndsTheProgram)
{
    EndWithEachPageDialogOpen(false, {"exit", [](auto& t) { t.Tray(CSystemTray::kCmdExit); }, true});
}

TEST_F(PageDialogEndingsTest, TheTraysExitWithTheLandingPagesDialogOpenEndsTheProgram)
{
    EndWithEachPageDialogOpen(true, {"exit", [](auto& t) { t.Tray(CSystemTray::kCmdExit); }, true});
}

TEST_F(PageDialogEndingsTest, TheTraysLogOffWithTheLandingPagesDialogOpenReturnsToTheLogIn)
{
    // The tray's Log In entry is Log Off while logged in.
    EndWithEachPageDialogOpen(true, {"log-off", [](auto& t) { t.Tray(CSystemTray::kCmdLogIn); }, false});
}

TEST_F(PageDialogEndingsTest, AnExpiryFoundByACheckWithTheLandingPagesDialogOpenReturnsToTheLogIn)
{
    EndWithEachPageDialogOpen(true, {"expiry", [](auto& t) { t.ExpireAtTheNextCheck(); }, false});
}
