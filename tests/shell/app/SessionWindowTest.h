#pragma once
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/CSubMenuDownloadDlg.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/logic/SessionRules.h"
#include "tests/shell/app/LogInAnswer.h"
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace plenk::test {

// A home folder pointing at a local service, and the main window over the
// log-in page `Page` (the browser's, or one that needs none).
template <typename Page>
class SessionWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareHome(m_home.path(), m_service.port());
        setenv("PLENK_HOME", m_home.path().c_str(), 1);
    }
    void TearDown() override
    {
        m_window.reset();
        unsetenv("PLENK_HOME");
        SetConnectionSettings({});
    }

    // Settings written before this take effect (the start-up loads them).
    void CreateWindow()
    {
        m_window = std::make_unique<CPlenkAgentDlg>(m_clock, m_login, m_configuration);
        ASSERT_TRUE(m_window->Create());
    }
    // A value as the settings file writes it ("yes", "1", text). These
    // windows run without a session bus: a password's place is its element.
    void Set(const std::string& key, const std::string& value)
    {
        const SettingKey* row = FindSettingKey(key);
        ASSERT_TRUE(row) << key;
        if (row->users & kSecret)
            ASSERT_TRUE(WriteConfigValue(m_home.path(), key, value)) << key;
        else
            ASSERT_TRUE(WriteSetting(m_home.path(), *row, value)) << key;
    }
    // A log-in whose page closes at once (the watcher then fetches the
    // configuration), without waiting for the watch timer. The welcome
    // page's download check has ended when it returns.
    void LogIn()
    {
        m_window->StartLogin();
        CloseLogInPage(*m_window);
        EXPECT_TRUE(WaitForDownloadIdle());
    }
    // Until the download window's check, transfer and processing have ended.
    bool WaitForDownloadIdle()
    {
        CSubMenuDownloadDlg* downloads = m_window->DownloadMenu();
        return QTest::qWaitFor([&] { return !downloads || !downloads->IsJobRunning(); }, kHangGuardMs);
    }
    // The next configuration reply is the named fixture of the local service.
    void ScriptConfiguration(const std::string& fixture)
    {
        const nlohmann::json reply = {{"operation", "GetAgentConfiguration"}, {"fixture", fixture}, {"times", 1}};
        HttpPost(m_service.baseUrl() + "/__control/reply", reply.dump());
    }

    LocalService m_service;
    LogCapture m_log;
    TempDir m_home;
    SessionClock m_clock;
    Page m_login;
    WorkerConfigurationReader m_configuration;
    std::unique_ptr<BoxAnswerer> m_user = std::make_unique<BoxAnswerer>();
    std::unique_ptr<CPlenkAgentDlg> m_window;
};

}  // namespace plenk::test
