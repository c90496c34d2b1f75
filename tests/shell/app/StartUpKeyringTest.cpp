// The program's start-up with a desktop keyring that keeps it waiting or
// fails: the tray's Exit ends the wait and the program without a person, the
// tray says while the keyring's prompt waits for the user, and an automatic
// log-in without a password to send sends nothing.
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "platform/secrets/SecretStore.h"
#include "shell/app/CPlenkAgentApp.h"
#include "shell/app/CPlenkAgentDlg.h"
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
#include <QDeadlineTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace plenk;
using namespace plenk::test;

namespace {

const char kLoginPath[] = "/PLENK.WebApp.Public/Secure/Manager/Login.aspx";

// The real application object over a home that points at a local service,
// with the stand-in keyring holding the automatic log-in's password.
template <class Base>
class StartUpWithKeyring : public WithStandInKeyring<Base> {
protected:
    using Fixture = WithStandInKeyring<Base>;
    void SetUp() override
    {
        ASSERT_TRUE(Fixture::s_keyring->Ready()) << "no stand-in keyring: " << Fixture::s_keyring->Said();
        PrepareHome(m_home.path(), m_service.port());
        setenv("PLENK_HOME", m_home.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        CountKeyringWaitsAsNestedLoops();
    }
    void TearDown() override
    {
        StandInKeyring::Control("AnswerNormally");
        StandInKeyring::Control("ReleaseAnswers");
        StandInKeyring::Control("AnswerPrompts");
        StandInKeyring::Control("Return");
        m_app.reset();
        platform::SetSecretStore(nullptr);
        platform::SetKeyringWaitScope({});
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("PLENK_HOME");
        SetConnectionSettings({});
    }
    // The keyring holding `password` for the automatic log-in, used by the
    // program with `giveUp`: long only guards against a hang, short lets a
    // wait for the keyring's prompt be told soon.
    void UseKeyring(std::chrono::milliseconds giveUp, const std::string& password)
    {
        const auto writer = platform::MakeKeyringSecretStore(std::chrono::milliseconds(kHangGuardMs / 2));
        ASSERT_TRUE(writer->HasKeyring());
        ASSERT_EQ(writer->Write("auto_login_password", password), platform::SecretWrite::Done);
        platform::SetSecretStore(platform::MakeKeyringSecretStore(giveUp));
    }
    void Set(const std::string& key, const std::string& value)
    {
        const SettingKey* row = FindSettingKey(key);
        ASSERT_TRUE(row && WriteSetting(m_home.path(), *row, value)) << key;
    }
    void ClickTray(int command)
    {
        for (QAction* action : m_app->MainWindow()->Tray()->Menu()->actions())
            if (action->data().toInt() == command) return action->trigger();
        ADD_FAILURE() << "no tray entry " << command;
    }
    bool Started() const { return m_app->MainWindow() && m_app->MainWindow()->Tray(); }

    LocalService m_service;
    LogCapture m_log;
    TempDir m_home;
    TempDir m_runtime;
    std::unique_ptr<CPlenkAgentApp> m_app = std::make_unique<CPlenkAgentApp>();
};

struct WaitCase {
    const char* name;
    bool holdAnswers;  // the keyring answers nothing: no prompt ever shows
};

class ExitWhileTheKeyringWaits : public StartUpWithKeyring<::testing::TestWithParam<WaitCase>> {};

}  // namespace

// The keyring is locked and its unlock prompt is left open, or it answers
// nothing at all: the tray's Exit clicked meanwhile ends the keyring's wait
// (the read fails, logged), the keyring is not asked again, and the program
// ends without a person. While the prompt waits for the user the tray says so.
TEST_P(ExitWhileTheKeyringWaits, TheTraysExitEndsTheProgramWithoutAPerson)
{
    const WaitCase& c = GetParam();
    UseKeyring(std::chrono::milliseconds(200), "S3cret");
    StandInKeyring::Control("Lock");
    if (c.holdAnswers) StandInKeyring::Control("HoldAnswers");

    enum class Step { Waiting, ExitClicked, PersonAnswered } step = Step::Waiting;
    QString tipWhileWaiting;
    unsigned askedAtTheExit = 0;
    QDeadlineTimer guard(kHangGuardMs);
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        if (step == Step::Waiting && Started()) {
            const bool waiting = c.holdAnswers ? StandInKeyring::Count("HeldAnswers") > 0
                                               : StandInKeyring::Count("ShownPrompts") > 0 &&
                                                     m_app->MainWindow()->Tray()->TooltipText().contains("keyring");
            if (!waiting && !guard.hasExpired()) return;
            tipWhileWaiting = m_app->MainWindow()->Tray()->TooltipText();
            askedAtTheExit = StandInKeyring::Count("HeldAnswers") + StandInKeyring::Count("ShownPrompts");
            step = Step::ExitClicked;
            guard.setRemainingTime(kHangGuardMs);
            ClickTray(CSystemTray::kCmdExit);
        } else if (step == Step::ExitClicked && guard.hasExpired()) {
            // Only so that a program that waits for a person ends the test.
            step = Step::PersonAnswered;
            StandInKeyring::Control("ReleaseAnswers");
            StandInKeyring::Control("AnswerPrompts");
        }
    });
    script.start(20);
    const char* argv[] = {PLENK_BINARY_DIR "/bin/PLENKAPP"};
    const bool runs = m_app->InitInstance(1, argv);
    ASSERT_NE(step, Step::Waiting) << "the start-up did not wait for the keyring";
    if (runs) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_app->MainWindow()->IsEnded() || step == Step::PersonAnswered; },
                                    kHangGuardMs));
    }
    EXPECT_EQ(step, Step::ExitClicked) << "the program waited for the person";
    EXPECT_TRUE(m_app->MainWindow()->IsEnded());
    EXPECT_TRUE(m_log.contains("did not give the stored password")) << m_log.all();
    if (!c.holdAnswers) {
        EXPECT_NE(tipWhileWaiting.indexOf("unlock the desktop keyring"), -1) << tipWhileWaiting.toStdString();
    }
    EXPECT_EQ(m_app->MainWindow()->Tray()->TooltipText().indexOf("keyring"), -1) << "said after the wait";
    // One wait: the start-up's later reads fail without asking the keyring.
    EXPECT_EQ(StandInKeyring::Count("HeldAnswers") + StandInKeyring::Count("ShownPrompts"), askedAtTheExit);
}

INSTANTIATE_TEST_SUITE_P(LockedKeyring, ExitWhileTheKeyringWaits,
                         ::testing::Values(WaitCase{"UnlockPromptLeftOpen", false}, WaitCase{"NoAnswerAtAll", true}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

namespace {

enum class KeyringAtStart { Fails, OffTheBus, Answers };

struct AutoLoginCase {
    const char* name;
    KeyringAtStart keyring;
    bool serviceManager;  // the log-in without the page
    bool passwordStored;  // the keyring holds the password
    const char* why;      // what the log says
};

class AutoLoginAtStartUp : public StartUpWithKeyring<::testing::TestWithParam<AutoLoginCase>> {};

}  // namespace

// The automatic log-in never sends an empty password, whatever the reason:
// a password the keyring did not give, one that could not be asked for (the
// keyring not on the bus yet: a keyring that starts after the program), or
// none stored. The log-in page is shown for a manual log-in, and a box and
// the log say why.
TEST_P(AutoLoginAtStartUp, NoPasswordToSendSendsNothing)
{
    const AutoLoginCase& c = GetParam();
    UseKeyring(std::chrono::milliseconds(kHangGuardMs / 2), c.passwordStored ? "S3cret" : "");
    Set("auto_login_use", "yes");
    Set("auto_login_silent", "0");
    Set("auto_login_username", "dana");
    Set("service_manager", c.serviceManager ? "1" : "0");
    if (c.keyring == KeyringAtStart::Fails) StandInKeyring::Control("FailAnswers");
    if (c.keyring == KeyringAtStart::OffTheBus) StandInKeyring::Control("Vanish");
    BoxAnswerer user;

    const char* argv[] = {PLENK_BINARY_DIR "/bin/PLENKAPP"};
    ASSERT_TRUE(m_app->InitInstance(1, argv));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service.requestsTo(kLoginPath).empty(); }, kHangGuardMs))
        << m_log.all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !user.Texts().empty(); }, kHangGuardMs));
    const auto pages = m_service.requestsTo(kLoginPath);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["method"], "GET");
    EXPECT_FALSE(pages[0]["form"].contains("AutoLoginToken")) << pages[0].dump();
    EXPECT_TRUE(m_service.requestsOf("AuthenticateServiceManager").empty());
    EXPECT_TRUE(m_log.contains("the automatic log-in is not made")) << m_log.all();
    EXPECT_TRUE(m_log.contains(c.why)) << m_log.all();
    EXPECT_NE(user.Texts().front().find("The automatic log-in was not made"), std::string::npos);
    EXPECT_FALSE(m_log.contains("S3cret"));
}

INSTANTIATE_TEST_SUITE_P(
    KeyringAtStartUp, AutoLoginAtStartUp,
    ::testing::Values(
        AutoLoginCase{"TheKeyringFails", KeyringAtStart::Fails, false, true, "the keyring did not give it"},
        AutoLoginCase{"TheKeyringFailsForAServiceManager", KeyringAtStart::Fails, true, true,
                      "the keyring did not give it"},
        AutoLoginCase{"TheKeyringIsNotOnTheBusYet", KeyringAtStart::OffTheBus, false, true,
                      "no keyring (Secret Service) is on the session bus yet"},
        AutoLoginCase{"TheKeyringIsNotOnTheBusYetForAServiceManager", KeyringAtStart::OffTheBus, true, true,
                      "no keyring (Secret Service) is on the session bus yet"},
        AutoLoginCase{"NoPasswordStored", KeyringAtStart::Answers, false, false, "no password is stored for it"},
        AutoLoginCase{"NoPasswordStoredForAServiceManager", KeyringAtStart::Answers, true, false,
                      "no password is stored for it"}),
    [](const ::testing::TestParamInfo<AutoLoginCase>& info) { return std::string(info.param.name); });
