#include "core/settings/ConnectionSettings.h"
#include "preferences/pages/CPreferenceDlg.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/logic/SessionRules.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

// The main window runs the dialog on its home folder and takes up what it saved.
TEST(MainWindowPreferences, SavedChangesAreReloadedByTheMainWindow)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    LocalService service;
    TempDir home;
    PrepareHome(home.path(), service.port());
    setenv("PLENK_HOME", home.path().c_str(), 1);
    SessionClock clock;
    HttpLoginPage login;
    WorkerConfigurationReader configuration;
    BoxAnswerer user;
    auto window = std::make_unique<CPlenkAgentDlg>(clock, login, configuration);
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
