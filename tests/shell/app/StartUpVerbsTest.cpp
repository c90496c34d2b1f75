// The program's start-up may wait long for the desktop keyring (one still
// busy as the session starts). Link verbs that second processes send and
// tray commands clicked meanwhile are not lost: a verb whose second process
// ended 0 is carried out once the program can, one reported as not passed on
// is not, and the tray's commands are carried out in the order they came,
// Exit among them (which ends the start-up's wait for the keyring).
#include "core/settings/ConnectionSettings.h"
#include "platform/secrets/SecretStore.h"
#include "preferences/pages/CPreferenceDlg.h"
#include "preferences/pages/PreferencePage.h"
#include "shell/app/CPlenkAgentApp.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/logic/InstanceMutex.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/NestedLoops.h"
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/StandInKeyring.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace plenk;
using namespace plenk::test;

namespace {

const char kLogInQuestion[] = "You need to be logged in to Check For Downloads\nWould you like to log in now?";
const char kPreferences[] = "Preferences";

struct StartUpCase {
    std::vector<const char*> verbs;  // each from a second process of its own
    std::vector<int> trayCommands;   // clicked in this order
    bool ends;                       // the tray's Exit is among them
    std::vector<std::string> shown;  // Preferences and boxes, in the order they show
    const char* name;
};

// What the user sees, in the order it shows: Preferences, or a box's text.
class ShownWindows final : public QObject {
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    const std::vector<std::string>& Seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show) return false;
        if (auto* preferences = qobject_cast<CPreferenceDlg*>(watched)) {
            if (m_windows.insert(preferences).second) m_seen.emplace_back(kPreferences);
        } else if (auto* box = qobject_cast<CPlenkMessageBoxDlg*>(watched); box && m_windows.insert(box).second) {
            // Its labels show just after it.
            m_seen.emplace_back("?");
            QTimer::singleShot(0, box, [this, box, at = m_seen.size() - 1] {
                const std::vector<std::string> texts = BoxTexts(*box);
                if (!texts.empty()) m_seen[at] = texts.front();
            });
        }
        return false;
    }

private:
    std::set<QObject*> m_windows;
    std::vector<std::string> m_seen;
};

// Closes what opens, innermost first, as a user who wants none of it: a box
// is answered NO, Preferences is closed once whole.
class ClosingUser final {
public:
    ClosingUser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(20);
    }

private:
    void Tick()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<CPlenkMessageBoxDlg*>(widget);
            if (box && box->isVisible() && m_closed.insert(box).second) {
                QTimer::singleShot(0, box, [box] { AnswerBox(*box, false); });
                return;
            }
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* preferences = qobject_cast<CPreferenceDlg*>(widget);
            if (preferences && preferences->isVisible() && preferences->Page(kPageDownload) &&
                m_closed.insert(preferences).second) {
                QTimer::singleShot(0, preferences, [preferences] { preferences->reject(); });
                return;
            }
        }
    }
    QTimer m_timer;
    std::set<QPointer<QWidget>> m_closed;
};

class StartUpVerbs : public WithStandInKeyring<::testing::TestWithParam<StartUpCase>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_keyring->Ready()) << "no stand-in keyring: " << s_keyring->Said();
        PrepareHome(m_home.path(), m_service.port());
        setenv("PLENK_HOME", m_home.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        // As the program counts them; the give-up only guards against a hang.
        CountKeyringWaitsAsNestedLoops();
        platform::SetSecretStore(platform::MakeKeyringSecretStore(std::chrono::milliseconds(kHangGuardMs / 2)));
        // Found before any answer is held back: from here on only reads wait.
        ASSERT_TRUE(platform::ActiveSecretStore().HasKeyring());
    }
    void TearDown() override
    {
        StandInKeyring::Control("ReleaseAnswers");
        for (auto& second : m_seconds) second->waitForFinished(kHangGuardMs);
        m_app.reset();
        platform::SetSecretStore(nullptr);
        platform::SetKeyringWaitScope({});
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("PLENK_HOME");
        SetConnectionSettings({});
    }

    // `PLENKAPP <verb>`, a second start.
    void SendVerb(const char* verb)
    {
        auto second = std::make_unique<QProcess>();
        second->start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {QString::fromLatin1(verb)});
        EXPECT_TRUE(second->waitForStarted());
        m_seconds.push_back(std::move(second));
    }
    void ClickTray(int command)
    {
        for (QAction* action : m_app->MainWindow()->Tray()->Menu()->actions())
            if (action->data().toInt() == command) return action->trigger();
        ADD_FAILURE() << "no tray entry " << command;
    }
    bool SecondsEnded() const
    {
        for (const auto& second : m_seconds)
            if (second->state() != QProcess::NotRunning) return false;
        return true;
    }
    // The verbs have reached the program: answered (their second processes
    // have ended), or left unanswered for now.
    bool VerbsArrived() const
    {
        if (SecondsEnded()) return true;
        for (const std::string& line : m_log.lines())
            if (line.find("left unanswered") != std::string::npos) return true;
        return false;
    }

    LocalService m_service;
    LogCapture m_log;
    TempDir m_home;
    TempDir m_runtime;
    std::unique_ptr<CPlenkAgentApp> m_app = std::make_unique<CPlenkAgentApp>();
    std::vector<std::unique_ptr<QProcess>> m_seconds;
};

}  // namespace

TEST_P(StartUpVerbs, WhatCameWhileTheProgramStartedIsCarriedOutOnceItCan)
{
    const StartUpCase& c = GetParam();
    ShownWindows shown;
    ClosingUser user;
    StandInKeyring::Control("HoldAnswers");

    // Acted from the start-up's wait for the keyring, which runs the loop.
    enum class Step { WaitForTheKeyring, WaitForTheVerbs, Released } step = Step::WaitForTheKeyring;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        if (step == Step::WaitForTheKeyring && m_app->MainWindow() && m_app->MainWindow()->Tray() &&
            StandInKeyring::Count("HeldAnswers") > 0) {
            step = Step::WaitForTheVerbs;
            for (const char* verb : c.verbs) SendVerb(verb);
            for (int command : c.trayCommands) ClickTray(command);
        } else if (step == Step::WaitForTheVerbs && VerbsArrived()) {
            step = Step::Released;
            StandInKeyring::Control("ReleaseAnswers");
        }
    });
    script.start(20);
    const char* argv[] = {PLENK_BINARY_DIR "/bin/PLENKAPP"};
    ASSERT_TRUE(m_app->InitInstance(1, argv));
    ASSERT_NE(step, Step::WaitForTheKeyring) << "the start-up did not wait for the keyring";
    // The tray's Exit ends the start-up's wait at once; anything else waits for the keyring.
    if (!c.ends) {
        ASSERT_EQ(step, Step::Released) << "the start-up did not wait for the keyring";
    }
    ASSERT_FALSE(m_app->MainWindow()->IsEnded()) << "it ended with its start-up";

    // A second process waits for its answer for a while, then ends: 1 when
    // it did not get through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return SecondsEnded(); }, kHangGuardMs));
    std::vector<std::string> expected = c.shown;
    for (size_t i = 0; i < c.verbs.size(); ++i) {
        const int code = m_seconds[i]->exitCode();
        const std::string said = m_seconds[i]->readAllStandardError().toStdString();
        SCOPED_TRACE(std::string(c.verbs[i]) + " said: " + said);
        EXPECT_EQ(m_seconds[i]->exitStatus(), QProcess::NormalExit);
        // Passed on only where the program goes on to carry it out.
        EXPECT_EQ(code, c.ends ? 1 : 0);
        if (code == 0)
            expected.emplace_back(std::string(c.verbs[i]) == "plenk:openpreferences" ? kPreferences : kLogInQuestion);
        else
            EXPECT_NE(said.find("was not passed on"), std::string::npos);
    }
    CPlenkAgentDlg& window = *m_app->MainWindow();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window.IsEnded() == c.ends && shown.Seen().size() >= expected.size() &&
                   !QApplication::activeModalWidget();
        },
        kHangGuardMs))
        << "ended: " << window.IsEnded() << ", shown: " << shown.Seen().size();
    std::vector<std::string> seen = shown.Seen();
    if (c.trayCommands.empty() || !c.verbs.empty()) {
        // Second processes race each other: their order is theirs.
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(seen, expected) << m_log.all();
}

INSTANTIATE_TEST_SUITE_P(
    EveryVerbAndTrayCommand, StartUpVerbs,
    ::testing::Values(
        StartUpCase{{"plenk:openpreferences", "plenk:plenkdownload"}, {}, false, {}, "BothVerbs"},
        StartUpCase{{},
                    {CSystemTray::kCmdCheckForDownloads, CSystemTray::kCmdPreferences},
                    false,
                    {kLogInQuestion, kPreferences},
                    "TrayCommandsInTheirOrder"},
        StartUpCase{{"plenk:plenkdownload"},
                    {CSystemTray::kCmdCheckForDownloads},
                    false,
                    {kLogInQuestion},
                    "AVerbAndATrayCommand"},
        StartUpCase{{"plenk:openpreferences", "plenk:plenkdownload"},
                    {CSystemTray::kCmdExit},
                    true,
                    {},
                    "BothVerbsAndTheTraysExit"},
        StartUpCase{{}, {CSystemTray::kCmdExit, CSystemTray::kCmdPreferences}, true, {}, "ExitThenPreferences"}),
    [](const ::testing::TestParamInfo<StartUpCase>& info) { return std::string(info.param.name); });
