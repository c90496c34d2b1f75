#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "shell/app/CAboutDlg.h"
#include "shell/app/CMainMenuDlg.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/SessionLogin.h"
#include "shell/app/logic/SessionRules.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

// Pictures of the main window's pages and the about box, for a person to look at.
TEST(ShellScreenshotTest, WritesTheMainMenuAndEveryPage)
{
    LocalService service;
    TempDir home;
    PrepareHome(home.path(), service.port());
    // The transcoder page lists the formats of the shipped presets file.
    WriteFile(home / "TranscoderPresets.xml", ReadFile(PLENK_SOURCE_DIR "/tools/transcoder/TranscoderPresets.xml"));
    setenv("PLENK_HOME", home.path().c_str(), 1);
    SessionClock clock;
    HttpLoginPage login;
    WorkerConfigurationReader configuration;
    BoxAnswerer user;
    CPlenkAgentDlg window(clock, login, configuration);
    ASSERT_TRUE(window.Create());
    window.StartLogin();
    window.OnLoginWatchTimer();
    ASSERT_TRUE(window.IsLoggedIn());

    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    auto save = [&](QWidget& widget, const QString& name) {
        const QString path = folder + "/" + name;
        ASSERT_TRUE(widget.grab().save(path)) << path.toStdString();
    };
    const std::pair<int, const char*> pages[] = {{kPageWelcome, "welcome"},
                                                 {kPageDownloadMenu, "download-menu"},
                                                 {kPageWatermarkMenu, "tools-menu"},
                                                 {kPageBurnMenu, "burn-menu"},
                                                 {kPageWatermarkScanner, "scanner"},
                                                 {kPageTranscoder, "transcoder"},
                                                 {kPageBurnAudioCd, "burn-cd"},
                                                 {kPageBurnWatermarkCd, "burn-watermark-cd"},
                                                 {kPageCreateRelease, "create-release"},
                                                 {kPageCreateOrder, "create-order"}};
    for (auto [code, name] : pages) {
        window.ShowPage(code);
        save(window, QStringLiteral("shell-page-%1.png").arg(QString::fromLatin1(name)));
    }
    window.ShowPage(kPageDownloadMenu);
    window.OnShowHideMenu();
    save(window, QStringLiteral("shell-page-download-menu-collapsed.png"));
    save(*window.MainMenu(), QStringLiteral("shell-main-menu.png"));

    CAboutDlg about;
    about.m_homeFolder = home.path();
    about.show();
    save(about, QStringLiteral("shell-about.png"));
    unsetenv("PLENK_HOME");
    SetConnectionSettings({});
}
