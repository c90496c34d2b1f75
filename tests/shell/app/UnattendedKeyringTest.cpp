// The session's unattended work over a desktop keyring that keeps its unlock
// prompt open for a person who is away, in the real main window: a password
// the start-up could not have is asked for again without waiting for the
// person (and not at all where no connection needs it), the polling and the
// tray's commands go on, Exit and Log Off end at once, a step that waited
// for the keyring's answer asks again whether it is still wanted (and one
// no longer wanted leaves no log-in under way), and Check For Downloads says
// why it waits.
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingKeys.h"
#include "platform/secrets/SecretStore.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/NestedLoops.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/StandInKeyring.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace plenk;
using namespace plenk::test;

namespace {

const char kProxyUser[] = "plenk";
const char kProxyPassword[] = "Pr0xy-S3cret";
const std::string kLogOffQuestion = "Are you sure you want to log off?";

// Stands for the person at the keyring's unlock prompt, who is away: only
// once the hang guard has passed does the prompt get its answer, so that a
// program that waits for a person still lets the test end.
class PersonAway final {
public:
    PersonAway()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (!m_guard.hasExpired() || m_answered) return;
            m_answered = true;
            StandInKeyring::Control("AnswerPrompts");
        });
        m_poll.start(50);
    }
    // A new step: the guard starts again.
    void Restart() { m_guard.setRemainingTime(kHangGuardMs); }
    bool HadToAnswer() const { return m_answered; }

private:
    QDeadlineTimer m_guard{kHangGuardMs};
    QTimer m_poll;
    bool m_answered = false;
};

// Answers every message box Yes/OK and keeps its text; `atTheYes` runs as
// the log-off question is answered.
class Answerer final {
public:
    explicit Answerer(std::function<void()> atTheYes) : m_atTheYes(std::move(atTheYes))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<CPlenkMessageBoxDlg*>(widget);
                if (!box || !box->isVisible() || !m_seen.insert(box).second) continue;
                const std::vector<std::string> texts = BoxTexts(*box);
                const std::string text = texts.empty() ? std::string() : texts.front();
                m_texts.push_back(text);
                if (text == kLogOffQuestion) m_atTheYes();
                AnswerBox(*box, true);
            }
        });
        m_poll.start(20);
    }
    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    std::function<void()> m_atTheYes;
    QTimer m_poll;
    std::set<QWidget*> m_seen;
    std::vector<std::string> m_texts;
};

class UnattendedKeyring : public WithStandInKeyring<SessionWindowTest<HttpLoginPage>> {
protected:
    // Logged in; the start-up could not have the stored passwords (the
    // keyring was not on the bus yet); now the keyring is back and locked.
    void SetUp() override
    {
        ASSERT_TRUE(s_keyring->Ready()) << "no stand-in keyring: " << s_keyring->Said();
        SessionWindowTest::SetUp();
        m_user.reset();
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        // As the program counts them: an ending ends a wait for the keyring.
        CountKeyringWaitsAsNestedLoops();
        const auto writer = platform::MakeKeyringSecretStore(std::chrono::milliseconds(kHangGuardMs / 2));
        ASSERT_TRUE(writer->HasKeyring());
        ASSERT_EQ(writer->Write("proxy_pwd", kProxyPassword), platform::SecretWrite::Done);
        StandInKeyring::Control("Vanish");
        platform::SetSecretStore(platform::MakeKeyringSecretStore(std::chrono::milliseconds(300)));
        CreateWindow();
        ASSERT_TRUE(m_log.contains("the stored password of //proxy_pwd could not be read")) << m_log.all();
        StandInKeyring::Control("Return");
        LogIn();
        ASSERT_TRUE(m_window->IsLoggedIn());
        StandInKeyring::Control("Lock");
    }
    void TearDown() override
    {
        StandInKeyring::Control("AnswerPrompts");
        // The keyring's last answers reach the program before the next test.
        EXPECT_TRUE(platform::FinishKeyringCalls(std::chrono::milliseconds(kHangGuardMs)));
        QTest::qWait(0);
        SessionWindowTest::TearDown();
        platform::SetSecretStore(nullptr);
        platform::SetKeyringWaitScope({});
        platform::SetKeyringPromptNotice({});
        unsetenv("XDG_RUNTIME_DIR");
    }

    // The connection goes through a proxy that asks for the stored password
    // (set as Preferences would, the password left to the keyring).
    void UseProxy()
    {
        const int port = FreeLoopbackPort();
        m_proxy = StartTinyProxy(m_proxyDir.path(), port, kProxyUser, kProxyPassword);
        ASSERT_TRUE(m_proxy->running());
        AgentSettings& s = *m_window->Settings();
        s.proxy_host = "127.0.0.1";
        s.proxy_port = std::to_string(port);
        s.proxy_user = kProxyUser;
        ConnectionSettings connection = GetConnectionSettings();
        connection.proxy_host = s.proxy_host;
        connection.proxy_port = s.proxy_port;
        connection.proxy_user = s.proxy_user;
        SetConnectionSettings(connection);
    }
    // Download checks that reached the service: the scheduled one and the tray's.
    std::size_t Checks() const
    {
        return m_service.requestsOf("AutoDownload").size() + m_service.requestsOf("DownloadAsset").size();
    }
    // From the window's loop, as the timer or the tray would call it; sets
    // `returned` once the call is back.
    void Post(std::function<void()> call, bool* returned = nullptr)
    {
        QTimer::singleShot(0, m_window.get(), [call = std::move(call), returned] {
            call();
            if (returned) *returned = true;
        });
    }
    void PollOnce()
    {
        for (int tick = 1; tick <= 60; ++tick) m_window->OnPollingTimer();
    }
    static unsigned ShownPrompts() { return StandInKeyring::Count("ShownPrompts"); }

    TempDir m_runtime;
    TempDir m_proxyDir;
    std::unique_ptr<ServerProcess> m_proxy;
};

struct TickCase {
    const char* name;
    bool proxy;  // the connection needs the unread password
    int ending;  // the tray's Exit, or its Log Off
    // The person comes back and unlocks just as the ending is agreed: the
    // keyring's answer comes while the session ends.
    bool unlockAtTheYes;
};

void PrintTo(const TickCase& c, std::ostream* out) { *out << c.name; }

class ATickAtTheUnlockPrompt : public UnattendedKeyring, public ::testing::WithParamInterface<TickCase> {};

}  // namespace

// A polling tick with the keyring's unlock prompt open and nobody there: the
// tick returns at once. Without a proxy the password is not asked for at
// all, and the tick's check and the tray's Check For Downloads reach the
// service; with one, the read is under way and the check waits for it. An
// agreed Exit or Log Off then ends without anybody answering the prompt, and
// no check reaches the service after the Yes, not even once the keyring's
// answer comes after all, during the ending or after it.
TEST_P(ATickAtTheUnlockPrompt, WaitsForNobodyAndNothingIsCheckedAfterTheEnding)
{
    const TickCase& c = GetParam();
    if (c.proxy) UseProxy();
    PersonAway person;
    std::size_t checksAtTheYes = 0;
    bool agreed = false;
    Answerer user([&] {
        checksAtTheYes = Checks();
        agreed = true;
        if (c.unlockAtTheYes) StandInKeyring::Control("AnswerPrompts");
    });
    const std::size_t checksBefore = Checks();

    bool tickReturned = false;
    Post([this] { PollOnce(); }, &tickReturned);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickReturned; }, kHangGuardMs));
    EXPECT_FALSE(person.HadToAnswer()) << "the tick waited for the person at the keyring";
    if (c.proxy) {
        EXPECT_TRUE(QTest::qWaitFor([] { return ShownPrompts() > 0; }, kHangGuardMs)) << "the password is asked for";
        EXPECT_EQ(Checks(), checksBefore) << "the check waits for the proxy password";
    } else {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Checks() > checksBefore; }, kHangGuardMs));
        EXPECT_TRUE(WaitForDownloadIdle());
        const std::size_t afterTheTick = Checks();
        Post([this] { m_window->OnTrayCommand(CSystemTray::kCmdCheckForDownloads); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return Checks() > afterTheTick; }, kHangGuardMs));
        EXPECT_TRUE(WaitForDownloadIdle());
        EXPECT_EQ(ShownPrompts(), 0u) << "a password no connection needs is not asked for";
    }

    person.Restart();
    m_login.SetClosesItself(false);  // after a log-off nobody signs in again
    Post([this, &c] { m_window->OnTrayCommand(c.ending); });
    const auto ended = [&] {
        return c.ending == CSystemTray::kCmdExit ? m_window->IsEnded() : !m_window->IsLoggedIn() && m_login.IsOpen();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return agreed && ended(); }, kHangGuardMs));
    EXPECT_FALSE(person.HadToAnswer()) << "the ending waited for the person at the keyring";

    // The person comes back and unlocks, if not yet: the keyring's answer comes after the ending.
    StandInKeyring::Control("AnswerPrompts");
    if (c.proxy) {
        EXPECT_TRUE(
            QTest::qWaitFor([] { return GetConnectionSettings().proxy_pwd == kProxyPassword; }, kHangGuardMs));
    }
    EXPECT_TRUE(WaitForDownloadIdle());
    EXPECT_EQ(Checks(), checksAtTheYes) << "a check reached the service after the Yes";
}

INSTANTIATE_TEST_SUITE_P(
    LockedKeyring, ATickAtTheUnlockPrompt,
    ::testing::Values(TickCase{"NoProxyThenExit", false, CSystemTray::kCmdExit, false},
                      TickCase{"NoProxyThenLogOff", false, CSystemTray::kCmdLogIn, false},
                      TickCase{"ProxyThenExit", true, CSystemTray::kCmdExit, false},
                      TickCase{"ProxyThenLogOff", true, CSystemTray::kCmdLogIn, false},
                      TickCase{"ProxyThenExitUnlockedAtTheYes", true, CSystemTray::kCmdExit, true},
                      TickCase{"ProxyThenLogOffUnlockedAtTheYes", true, CSystemTray::kCmdLogIn, true}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

// Check For Downloads while the proxy password is still asked of a locked
// keyring: a notice says at once why the check waits, and once the person
// unlocks the keyring the check is made, through the proxy, with the password.
TEST_F(UnattendedKeyring, CheckForDownloadsSaysWhyItWaitsAndIsMadeOnceTheKeyringAnswers)
{
    UseProxy();
    PersonAway person;
    Answerer user([] {});
    const std::size_t checksBefore = Checks();

    bool returned = false;
    Post([this] { m_window->OnTrayCommand(CSystemTray::kCmdCheckForDownloads); }, &returned);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned && !user.Texts().empty(); }, kHangGuardMs));
    EXPECT_FALSE(person.HadToAnswer()) << "the command waited for the person at the keyring";
    EXPECT_NE(user.Texts().front().find("keyring has not given the proxy password yet"), std::string::npos)
        << user.Texts().front();
    EXPECT_EQ(Checks(), checksBefore);

    ASSERT_TRUE(QTest::qWaitFor([] { return ShownPrompts() > 0; }, kHangGuardMs));
    StandInKeyring::Control("AnswerPrompts");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Checks() > checksBefore; }, kHangGuardMs));
    EXPECT_TRUE(WaitForDownloadIdle());
    EXPECT_EQ(GetConnectionSettings().proxy_pwd, kProxyPassword);
    EXPECT_FALSE(m_log.contains(kProxyPassword));
}

// An expired session's renewal logs in unattended and waits for the proxy
// password of a locked keyring; meanwhile the session is taken over from
// another location, and the log-in page comes with that message. The
// renewal, dropped once the keyring answers, leaves no log-in under way: the
// tray shows none, and its Log In opens the page rather than saying a log-in
// runs.
TEST_F(UnattendedKeyring, ARenewalDroppedWhileItWaitsForTheKeyringLeavesNoLogInUnderWay)
{
    UseProxy();
    PersonAway person;
    Answerer user([] {});
    AgentSettings& s = *m_window->Settings();
    s.auto_login_use = 1;
    s.auto_login_username = "ann";
    s.auto_login_password = "ann-pass";
    m_login.SetClosesItself(false);

    Post([this] {
        m_window->OnSessionExpired();
        m_window->OnExitTimer();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->IsLoggedIn() && m_window->IsLoggingIn(); }, kHangGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownPrompts() > 0; }, kHangGuardMs)) << "the renewal waits";

    const int openings = m_login.Openings();
    Post([this] {
        m_window->HandleMessage(WM_SESSION_SUPERSEDED);
        m_window->OnExitTimer();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_login.Openings() > openings && m_login.IsOpen(); }, kHangGuardMs));
    StandInKeyring::Control("AnswerPrompts");
    ASSERT_TRUE(QTest::qWaitFor([] { return GetConnectionSettings().proxy_pwd == kProxyPassword; }, kHangGuardMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_window->IsLoggingIn(); }, kHangGuardMs))
        << "the dropped renewal left a log-in under way";
    EXPECT_FALSE(m_window->IsLoggedIn());
    EXPECT_EQ(m_window->Tray()->TooltipText().toStdString(), "PLENK Manager - Logged Off");

    // The person closes the page and logs in from the tray.
    m_login.Dismiss();
    bool returned = false;
    Post(
        [this] {
            m_window->OnLoginWatchTimer();
            m_window->OnTrayCommand(CSystemTray::kCmdLogIn);
        },
        &returned);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned; }, kHangGuardMs));
    EXPECT_EQ(m_login.Openings(), openings + 2) << "the tray's Log In opens the page";
    for (const std::string& text : user.Texts()) EXPECT_NE(text, "Please Wait, Logging into PLENK...");
}
