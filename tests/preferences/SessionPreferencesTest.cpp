#include "core/settings/ConnectionSettings.h"
#include "core/transfer/TransferSession.h"
#include "preferences/pages/CPreferenceDlg.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// The main window over a logged-in session of the local service.
class SessionPreferencesTest : public SessionWindowTest<HttpLoginPage> {
protected:
    // Runs the preferences dialog; `act` works on it once it shows, then it is ended with OK.
    void RunPreferences(const std::function<void(CPreferenceDlg&)>& act)
    {
        bool sawDialog = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CPreferenceDlg*>(top);
                if (!dialog || !dialog->isVisible() || sawDialog) continue;
                sawDialog = true;
                act(*dialog);
                qobject_cast<CPlenkCBitmapButton*>(FindControl(dialog, 1))->click();
            }
        });
        poll.start(20);
        m_window->OnPreferences();
        EXPECT_TRUE(sawDialog);
    }
};

}  // namespace

// The configuration reply's CDN host holds for the session, also after the
// preferences were saved and the settings file read again.
TEST_F(SessionPreferencesTest, SavingKeepsTheValuesOfTheConfigurationReply)
{
    ScriptConfiguration("full");
    CreateWindow();
    LogIn();
    ASSERT_TRUE(m_window->IsLoggedIn());
    ASSERT_EQ(m_window->Settings()->devovovar_protocol, "https://devo.plenk.test");

    RunPreferences([](CPreferenceDlg& dialog) {
        qobject_cast<QLineEdit*>(FindControl(&dialog, 1072))->setText(QStringLiteral("proxy-someone"));
    });
    EXPECT_EQ(m_user->Texts().front(), "The data has been changed. Do you want to save the changes?");
    EXPECT_EQ(m_window->Settings()->proxy_user, "proxy-someone");  // the file's values are taken up
    EXPECT_EQ(m_window->Settings()->devovovar_protocol, "https://devo.plenk.test");
    EXPECT_EQ(TakeTransferSession(*m_window->Settings(), GetConnectionSettings()).cdnHost, "https://devo.plenk.test");
}

// OK on the dialog as it opened asks nothing and writes nothing.
TEST_F(SessionPreferencesTest, OkWithNothingChangedAsksNothing)
{
    CreateWindow();
    LogIn();
    m_user->Clear();
    const std::string path = m_home.path() + "/data/config/config.xml";
    const auto written = std::filesystem::last_write_time(path);
    RunPreferences([](CPreferenceDlg&) {});
    EXPECT_EQ(m_user->Texts(), std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
}
