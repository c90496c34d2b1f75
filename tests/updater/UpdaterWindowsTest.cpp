// The updater's windows offscreen: its message box variant and the download
// window running against nginx; pictures of both go to build/screenshots/.
#include "core/settings/SettingsFile.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/SkinImages.h"
#include "tests/support/QtTestApp.h"
#include "tests/updater/UpdateRunSetup.h"
#include "tests/updater/UpdateServer.h"
#include "updater/CAutoUpdateDlg.h"
#include "updater/CDlgDownloadUpdates.h"
#include "updater/logic/InstallerDownload.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Both sides of a picture comparison go through here because QImage equality also compares the
// storage format; in RGB32 the alpha byte plays no part in it, so what remains is size and colour.
QImage Rgb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_RGB32); }

// Runs the box modally and acts on it from inside its own event loop.
int RunBox(CPlenkMessageBoxDlg& box, const std::function<void(CPlenkMessageBoxDlg&)>& act)
{
    // Queued before exec() starts, the zero timer cannot fire until the box's own loop runs, so
    // act sees a box that is already shown. act has to end the box, for instance by clicking a
    // button, or exec() does not return.
    QTimer::singleShot(0, &box, [&box, act] { act(box); });
    return box.exec();
}

}  // namespace

// Runs a fresh modal box for every button that a set shows, because the click that gives the
// result also closes the box. The icons need no click, so that part uses show() and no event loop.
TEST(UpdaterMessageBoxTest, ButtonSetsIconsAndResults)
{
    using Button = CPlenkCBitmapButton* (CPlenkMessageBoxDlg::*)() const;
    // Member function pointers let one row name its buttons before any box exists; (b.*button)()
    // later calls the accessor on the box of the current run.
    struct Case {
        int set;
        Button left, right;  // shown on 1006 and 1007 (null: none)
        int leftBitmap, rightBitmap;
    };
    // The set decides both the button and its picture: ButtonC wears 137 when it stands alone, but
    // 140 beside ButtonD. That is why accessor and bitmap are listed separately.
    const Case cases[] = {
        {kButtonsOk, &CPlenkMessageBoxDlg::ButtonC, nullptr, 137, 0},
        {kButtonsYesNo, &CPlenkMessageBoxDlg::ButtonA, &CPlenkMessageBoxDlg::ButtonB, 140, 143},
        {kButtonsOkCancel, &CPlenkMessageBoxDlg::ButtonA, &CPlenkMessageBoxDlg::ButtonB, 137, 146},
        {kButtonsOkCancelMoreInfo, &CPlenkMessageBoxDlg::ButtonC, &CPlenkMessageBoxDlg::ButtonD, 140, 137},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        for (bool clickLeft : {true, false}) {
            // A null right pointer must not be called, so the one-button set gets no second pass.
            // The four rows give 1 + 2 + 2 + 2 = 7 boxes.
            if (!clickLeft && !c.right) continue;
            CPlenkMessageBoxDlg box(nullptr, MessageBoxVariant::Updater);
            box.SetButtons(c.set);
            EXPECT_EQ(box.TemplateId(), 132);
            int result = RunBox(box, [&](CPlenkMessageBoxDlg& b) {
                EXPECT_EQ(b.size(), DialogUnits::ToPixels(280, 78));
                // All four buttons are looked at, not just the expected ones, so a button left
                // over from another set fails here, whether it is visible or merely enabled. A
                // null c.right equals none of the four.
                for (Button button : {&CPlenkMessageBoxDlg::ButtonA, &CPlenkMessageBoxDlg::ButtonB,
                                      &CPlenkMessageBoxDlg::ButtonC, &CPlenkMessageBoxDlg::ButtonD}) {
                    const bool shown = button == c.left || button == c.right;
                    EXPECT_EQ((b.*button)()->isVisible(), shown);
                    EXPECT_EQ((b.*button)()->isEnabled(), shown);
                    EXPECT_NE(ControlId((b.*button)()), CPlenkMessageBoxDlg::kMoreInfoButton);
                }
                CPlenkCBitmapButton* left = (b.*c.left)();
                // The expected position is read from the place control in the same box, so the
                // check holds whatever pixel sizes the dialog units convert to.
                EXPECT_EQ(left->geometry(), FindControl(&b, CPlenkMessageBoxDlg::kUpdaterLeftPlace)->geometry());
                // Equality includes the dimensions, so the skin bitmap itself has to be 85 by 30;
                // whatever the button paints beyond that area is not compared.
                EXPECT_EQ(Rgb(left->grab()).copy(0, 0, 85, 30), Rgb(UpdaterSkinBitmap(c.leftBitmap)));
                if (c.right) {
                    CPlenkCBitmapButton* right = (b.*c.right)();
                    EXPECT_EQ(right->geometry(), FindControl(&b, CPlenkMessageBoxDlg::kUpdaterRightPlace)->geometry());
                    EXPECT_EQ(Rgb(right->grab()).copy(0, 0, 85, 30), Rgb(UpdaterSkinBitmap(c.rightBitmap)));
                }
                // Plain bitmap buttons: no hand cursor over them.
                QTest::mouseMove(left, QPoint(10, 10));
                EXPECT_FALSE(left->IsTracking());
                // Comes last because the click ends the modal loop and with it the box's visible
                // state that the checks above depend on.
                QTest::mouseClick(clickLeft ? left : (b.*c.right)(), Qt::LeftButton);
            });
            // The answer follows the side and not the picture: bitmap 137 gives kIdOk on the left
            // of kButtonsOkCancel, but kIdCancel on the right of kButtonsOkCancelMoreInfo.
            EXPECT_EQ(result, clickLeft ? kIdOk : kIdCancel);  // set 3's "OK" answers as cancel
        }
    }

    // The bare 7 expects 135, the same picture as kIconInformation.
    const std::pair<int, int> icons[] = {{kIconError, 134}, {kIconQuestion, 136}, {kIconInformation, 135}, {7, 135}};
    for (const auto& [kind, bitmap] : icons) {
        CPlenkMessageBoxDlg box(nullptr, MessageBoxVariant::Updater);
        box.SetIcon(kind);
        // Sixty characters are enough to move the text to the long label. Exactly one of the two
        // labels may be visible, and that can be asked only after show(), since children of a
        // hidden window report themselves as not visible.
        box.SetMessageText(std::string(60, 'a'));
        box.show();
        auto* icon = qobject_cast<QLabel*>(FindControl(&box, CPlenkMessageBoxDlg::kUpdaterIconLabel));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(Rgb(icon->pixmap()), Rgb(UpdaterSkinBitmap(bitmap))) << "icon kind " << kind;
        EXPECT_TRUE(FindControl(&box, CPlenkMessageBoxDlg::kUpdaterLongLabel)->isVisible());
        EXPECT_FALSE(FindControl(&box, CPlenkMessageBoxDlg::kUpdaterShortLabel)->isVisible());
    }

    // The question the updater asks after a failed update.
    CPlenkMessageBoxDlg question(nullptr, MessageBoxVariant::Updater);
    question.SetMessageText("Auto update failed, would you like to download the installer and update manually?");
    question.SetButtons(kButtonsYesNo);
    question.SetIcon(kIconQuestion);
    question.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
    SaveScreenshot(question, "updater-question.png");
}

// The window runs modally while a timer in the same thread inspects it half way; the state it
// leaves behind is checked after exec() returns.
TEST(CDlgDownloadUpdatesTest, RunsTheFilesPaintsAsItGoesAndEndsWith2)
{
    UpdateServer server;
    ASSERT_TRUE(server.running());
    UpdaterHome home;
    // 4 << 20 is 4194304, the FileSize that the dictionary below lists for PLENKAPP. The returned
    // path is kept to compare the contents at the end.
    std::string slow = server.ServeUpdateFile("slow", "PLENKAPP", 4 << 20);
    server.ServeUpdateFile("slow", "config.xml", 2000);

    CDlgDownloadUpdates window;
    ASSERT_TRUE(
        window.ParseUpdateDictionary("<string><UpdateDirectory>slow</UpdateDirectory>"
                                     "<File><FileName>PLENKAPP</FileName><FileSize>4194304</FileSize></File>"
                                     "<File><FileName>config.xml</FileName><FileSize>2000</FileSize></File></string>"));
    UpdateConnection c = server.Connection(home.path(), "http");
    window.SetServerSettings(home.path(), c.agentText, "", "", "", "", "http", c.server.host, c.server.port);
    EXPECT_EQ(window.FileCount(), 2);
    // The folder joins two inputs: the home from SetServerSettings and the UpdateDirectory from
    // the parsed dictionary. Both calls must therefore come before this check.
    EXPECT_EQ(window.UpdateFolder(), home / "data/tmp/slow");

    auto* fileBar = qobject_cast<CTextProgressCtrl*>(FindControl(&window, CDlgDownloadUpdates::kFileProgress));
    auto* overallBar = qobject_cast<CTextProgressCtrl*>(FindControl(&window, CDlgDownloadUpdates::kOverallProgress));
    auto* status = qobject_cast<QLabel*>(FindControl(&window, CDlgDownloadUpdates::kStatus));
    // The timer's lambda uses these pointers without checking them, so the test has to stop here
    // if a control is absent.
    ASSERT_TRUE(fileBar && overallBar && status);

    // Mid-run: the first file partly in, the window still answering; Escape,
    // Enter and the close box do not end it.
    bool pictured = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // One poll must land between 20 and 80 percent. That stretch is about 2.5 MB of the first
        // file and has to last longer than the 50 ms interval; if it is missed, pictured stays
        // false and the test fails after exec().
        if (pictured || fileBar->value() < 20 || fileBar->value() > 80) return;
        // Set before the screenshot and the key clicks, so a timeout handled during them returns
        // at once and does not repeat the block.
        pictured = true;
        EXPECT_EQ(window.windowTitle(), "PLENKAutoUpdater - Update Progress");
        EXPECT_EQ(status->text(), "Status: Downloading 1 of 2 updates...");
        EXPECT_EQ(fileBar->text(), QString("%1% Complete").arg(fileBar->value()));
        SaveScreenshot(window, "updater-download.png");
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::keyClick(&window, Qt::Key_Return);
        window.close();
        EXPECT_TRUE(window.isVisible());
    });
    poll.start(50);
    EXPECT_EQ(window.exec(), 2);
    EXPECT_TRUE(pictured);
    // The status keeps the text of the last file after the run; it is not replaced by a closing
    // message.
    EXPECT_EQ(status->text(), "Status: Downloading 2 of 2 updates...");
    EXPECT_EQ(fileBar->text(), "100% Complete");
    EXPECT_EQ(overallBar->text(), "100% Complete");
    // Compared inside EXPECT_TRUE, so a mismatch reports a plain false and does not print two 4 MB
    // strings.
    EXPECT_TRUE(ReadFile(home / "data/tmp/slow/PLENKAPP") == ReadFile(slow));
}

TEST(CDlgDownloadUpdatesTest, AMissingFileEndsTheWindowWith0)
{
    UpdateServer server;
    ASSERT_TRUE(server.running());
    UpdaterHome home;
    CDlgDownloadUpdates window;
    ASSERT_TRUE(window.ParseUpdateDictionary("<string><File><FileName>gone.bin</FileName><FileSize>10</FileSize></File></string>"));
    UpdateConnection c = server.Connection(home.path(), "http");
    window.SetServerSettings(home.path(), c.agentText, "", "", "", "", "http", c.server.host, c.server.port);
    EXPECT_EQ(window.exec(), 0);
    // Four requests in total for the one file before exec() gives up with 0. This dictionary has
    // no UpdateDirectory, and the run still gets as far as asking the server.
    EXPECT_EQ(server.CountRequests("gone.bin"), 4);
}

// DownloadInstaller is called directly, with no exec() around it, so the timer can tick only if
// the call itself lets events through.
TEST(CDlgDownloadUpdatesTest, TheInstallerComesOverHttpsOnlyWhileWindowsKeepPainting)
{
    UpdateServer server;
    ASSERT_TRUE(server.running());
    UpdaterHome home;
    WriteRandomFile(server.InstallerPath(), 1 << 20);
    const std::string folder = MakePrivateInstallerFolder();
    ASSERT_FALSE(folder.empty());
    const std::string target = folder + "/InstallPlenkApp";

    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(1);
    // http goes first and must fail, so the file compared after the loop can only be the one that
    // https delivered. A new window for each scheme keeps the first failure out of the second run.
    for (const char* scheme : {"http", "https"}) {
        UpdateConnection c = server.Connection(home.path(), scheme);
        CDlgDownloadUpdates installer;
        installer.SetServerSettings(home.path(), "installerDownloadGuid", "", "", "", "", scheme, c.server.host,
                                    c.server.port);
        EXPECT_EQ(installer.DownloadInstaller(target), std::string(scheme) == "https") << scheme;
    }
    EXPECT_GT(ticks, 0) << "the calling thread went on handling its timers";
    EXPECT_TRUE(ReadFile(target) == ReadFile(server.InstallerPath()));
    std::filesystem::remove_all(folder);
}

TEST(CAutoUpdateDlgTest, ARunWithNothingToUpdatePaintsThroughAndStartsPLENKAPPAgain)
{
    UpdateRunSetup setup("http");
    ASSERT_TRUE(setup.server().running());
    // An empty list, answered after a second: the window keeps painting meanwhile.
    setup.server().service().setReply("GetAgentUpdateDictionary", "<UpdateDirectory>d</UpdateDirectory>", 200, true, 0,
                                      1.0);
    CAutoUpdateDlg window({UpdaterRunMode::Automatic, "TOKEN-1"});
    int ticks = 0;
    bool pictured = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++ticks;
        // The shutting-down text shows for a limited time, so it is caught by polling every 10 ms;
        // the first poll that sees it takes the picture.
        if (pictured || !window.isVisible() || window.StatusText() != AutoUpdateRun::kShuttingDown) return;
        pictured = true;
        EXPECT_EQ(window.windowTitle(), "PlenkAutoUpdater");
        SaveScreenshot(window, "updater-window.png");
    });
    poll.start(10);
    EXPECT_EQ(window.RunModal(), 0);
    EXPECT_TRUE(pictured);
    // At 10 ms a tick, the one-second reply alone allows about 100 ticks. Requiring more than 50
    // leaves room for a slow machine, yet fails if the request blocks the thread.
    EXPECT_GT(ticks, 50) << "the window's thread kept handling events through the pauses and the request";
    EXPECT_EQ(window.StatusText(), AutoUpdateRun::kClosing);
    EXPECT_FALSE(window.isVisible());
    // The relaunch may be recorded after RunModal() has returned. The loop waits up to 1200 times
    // 50 ms, one minute, and ends early once a relaunch is counted.
    for (int i = 0; i < 1200 && setup.Relaunches() == 0; ++i) QTest::qWait(50);
    EXPECT_EQ(setup.Relaunches(), 1);
    EXPECT_EQ(setup.LogLines(), std::vector<std::string>{"TEST LOG DATA"});
}
