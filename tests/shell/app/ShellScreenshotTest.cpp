/*
 * Drives one main window, logged in against a local test service, through its pages and saves a
 * PNG of each into the build tree's screenshots folder. The steps share that window, so page,
 * upload rows and menu state carry over from one picture to the next. The rows go in after the
 * plain page pictures, which therefore show the upload pages before these files are listed. The
 * test checks that the pictures get written, not what they show.
 */
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/Utility.h"
#include "shell/app/CAboutDlg.h"
#include "shell/app/CMainMenuDlg.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/logic/SessionLogin.h"
#include "shell/app/logic/SessionRules.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/LogInAnswer.h"
#include "tests/shell/app/ShellTestHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"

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
    // Has to come before Create(), since the window's start-up loads its settings from this
    // folder.
    setenv("PLENK_HOME", home.path().c_str(), 1);
    SessionClock clock;
    HttpLoginPage login;
    WorkerConfigurationReader configuration;
    BoxAnswerer user;
    CPlenkAgentDlg window(clock, login, configuration);
    ASSERT_TRUE(window.Create());
    window.StartLogin();
    CloseLogInPage(window);
    ASSERT_TRUE(window.IsLoggedIn());

    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // The assertion leaves only this lambda: a picture that can't be written fails the test, yet
    // the later ones are still taken.
    auto save = [&](QWidget& widget, const QString& name) {
        const QString path = folder + "/" + name;
        ASSERT_TRUE(widget.grab().save(path)) << path.toStdString();
    };
    // The second text goes into the file name, so kPageWatermarkMenu ends up as
    // shell-page-tools-menu.png.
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

    // The upload pages with files listed, beside the menu and with the menu hidden.
    TempDir media;
    // truncate makes files of the right length without real media in them: 3145728 bytes is 3 MiB,
    // 1572864 is 1.5 MiB and 52428800 is 50 MiB. The quotes keep the spaces in the names together
    // for the shell.
    for (auto [size, name] :
         {std::pair{"3145728", "Morning Song.wav"}, {"1572864", "Evening Song.mp3"}, {"52428800", "Spot 30s.mov"}})
        RunCommand(std::string("truncate -s ") + size + " '" + media / name + "'");
    // The casts give both windows one pointer type, which the braced list needs.
    for (CDlgUploadPage* upload :
         {static_cast<CDlgUploadPage*>(window.ReleaseWindow()), static_cast<CDlgUploadPage*>(window.OrderWindow())}) {
        for (const char* name : {"Morning Song.wav", "Evening Song.mp3", "Spot 30s.mov"}) {
            // One text per model column; those not set below stay empty.
            std::vector<std::string> texts(upload->Model().ColumnCount());
            const std::string file = name;
            // Split at the last dot: "Morning Song.wav" is shown as "Morning Song - Unknown" with
            // the format "wav".
            texts[kUploadDisplayName] = file.substr(0, file.rfind('.')) + " - Unknown";
            texts[kUploadFormat] = file.substr(file.rfind('.') + 1);
            texts[kUploadSize] = FormatSizeKB(GetFileSize64(media / name));
            texts[kUploadOrigin] = "FILE";
            texts[kUploadPath] = media / name;
            upload->AddRow(texts);
        }
        upload->EnableRowButtons();
        // Called after the last row, so that the total covers all three files, 54.5 MiB.
        upload->UpdateTotalSize();
        upload->SelectFirstRow();
    }
    window.ShowPage(kPageCreateRelease);
    save(window, QStringLiteral("shell-page-create-release-rows.png"));
    window.ShowPage(kPageCreateOrder);
    save(window, QStringLiteral("shell-page-create-order-rows.png"));
    // A toggle: this call hides the menu for the next two pictures, and the one after them brings
    // it back.
    window.OnShowHideMenu();
    save(window, QStringLiteral("shell-page-create-order-rows-menu-hidden.png"));
    window.ShowPage(kPageCreateRelease);
    save(window, QStringLiteral("shell-page-create-release-rows-menu-hidden.png"));
    window.OnShowHideMenu();

    window.ShowPage(kPageDownloadMenu);
    window.OnShowHideMenu();
    save(window, QStringLiteral("shell-page-download-menu-collapsed.png"));
    save(*window.MainMenu(), QStringLiteral("shell-main-menu.png"));

    CAboutDlg about;
    about.m_homeFolder = home.path();
    about.show();
    save(about, QStringLiteral("shell-about.png"));
    // The environment and the connection settings belong to the whole process, so they are reset
    // for the tests that run after this one.
    unsetenv("PLENK_HOME");
    SetConnectionSettings({});
}
