#include "core/settings/ConnectionSettings.h"
#include "platform/secrets/SecretStore.h"
#include "preferences/pages/CPreferenceDlg.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/logic/SessionRules.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/StandInKeyring.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// The main window over the home folder in PLENK_HOME, made as the program
// makes it, with the boxes it shows answered.
struct MainWindow {
    SessionClock clock;
    HttpLoginPage login;
    WorkerConfigurationReader configuration;
    BoxAnswerer user;
    std::unique_ptr<CPlenkAgentDlg> window = std::make_unique<CPlenkAgentDlg>(clock, login, configuration);
};

}  // namespace

// The main window runs the dialog on its home folder and takes up what it saved.
TEST(MainWindowPreferences, SavedChangesAreReloadedByTheMainWindow)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    LocalService service;
    TempDir home;
    PrepareHome(home.path(), service.port());
    setenv("PLENK_HOME", home.path().c_str(), 1);
    MainWindow main;
    auto& window = main.window;
    BoxAnswerer& user = main.user;
    ASSERT_TRUE(window->Create());

    bool sawDialog = false;
    const auto whenShown = WhenWindowShown<CPreferenceDlg>([&](CPreferenceDlg& dialog) {
        sawDialog = dialog.m_strHomeDir == home.path();
        auto* user = qobject_cast<QLineEdit*>(FindControl(&dialog, 1072));
        user->setText(QStringLiteral("proxy-someone"));
        qobject_cast<CPlenkCBitmapButton*>(FindControl(&dialog, 1))->click();
    });
    window->OnPreferences();
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(user.Texts(), std::vector<std::string>{"The data has been changed. Do you want to save the changes?"});
    EXPECT_EQ(window->Settings()->proxy_user, "proxy-someone");
    EXPECT_EQ(GetConnectionSettings().proxy_user, "proxy-someone");
    window.reset();
    unsetenv("PLENK_HOME");
    SetConnectionSettings({});
}

// The main window's Preferences while the keyring holds its answers (a
// stalled session bus): the reload that follows OK cannot read the proxy
// password, and keeps the one the program has in use for every later request.
TEST(MainWindowPreferences, AnUnrelatedSaveAtAStalledKeyringKeepsTheProxyPasswordInUse)
{
    const StandInKeyring keyring;
    ASSERT_TRUE(keyring.Ready()) << keyring.Said();
    platform::SetSecretStore(platform::MakeKeyringSecretStore(std::chrono::milliseconds(3000)));
    LocalService service;
    TempDir home;
    PrepareHome(home.path(), service.port());
    for (const char* setting : {"proxy_host 127.0.0.1", "proxy_user plenk"})
        RunCommand("'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home.path() + "' --set " + setting);
    ASSERT_EQ(platform::ActiveSecretStore().Write("proxy_pwd", "Pr0xy-S3cret"), platform::SecretWrite::Done);
    setenv("PLENK_HOME", home.path().c_str(), 1);
    LogCapture log;
    MainWindow main;
    auto& window = main.window;
    ASSERT_TRUE(window->Create());
    ASSERT_EQ(GetConnectionSettings().proxy_pwd, "Pr0xy-S3cret");

    const auto whenShown = WhenWindowShown<CPreferenceDlg>([](CPreferenceDlg& dialog) {
        // The dialog reads the keyring as it opens: its controls come once it has.
        auto* poll = new QTimer(&dialog);
        QObject::connect(poll, &QTimer::timeout, [&dialog, poll] {
            auto* edit = qobject_cast<QLineEdit*>(FindControl(&dialog, 1072));
            auto* ok = qobject_cast<CPlenkCBitmapButton*>(FindControl(&dialog, 1));
            if (!edit || !ok) return;
            poll->stop();
            // The bus stalls while the dialog is open.
            StandInKeyring::Control("HoldAnswers");
            edit->setText(QStringLiteral("plenk2"));
            ok->click();
        });
        poll->start(50);
    });
    window->OnPreferences();
    EXPECT_EQ(GetConnectionSettings().proxy_user, "plenk2");
    EXPECT_EQ(GetConnectionSettings().proxy_pwd, "Pr0xy-S3cret");
    EXPECT_EQ(window->Settings()->proxy_pwd, "Pr0xy-S3cret");
    EXPECT_FALSE(log.contains("Pr0xy-S3cret"));
    StandInKeyring::Control("ReleaseAnswers");
    window.reset();
    unsetenv("PLENK_HOME");
    platform::SetSecretStore(nullptr);
    SetConnectionSettings({});
}
