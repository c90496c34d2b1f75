/*
 * Runs the download window on Qt's event loop, in some tests through a whole cycle against the
 * local service and in others by calling its DownloadCycleView methods directly. The cycle tests
 * put a file in the served folder, announce it as delivery XML, start a check and then poll the
 * window while events are handled. What they judge is the window's own state, the requests the
 * service recorded and the files left on disk. Settings are changed after the window is built but
 * before the check starts, so the tests count on the window seeing those changes.
 */
#include "core/settings/ConnectionSettings.h"
#include "download/processing/UserCopyMoveRules.h"
#include "download/ui/CDlgDownloadProgress.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CTaskbarNotifier.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/download/processing/ScriptedWatermarkEngine.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Polls every 20 ms, fifty turns to the second, so the default of 60 makes 3000 turns. The real
// limit is somewhat longer, as the time spent in done() and in event handlers comes on top.
bool WaitFor(const std::function<bool()>& done, int seconds = 60)
{
    for (int i = 0; i < seconds * 50; ++i) {
        if (done()) return true;
        // qWait handles Qt events while it waits; a plain sleep would block the thread that the
        // window's timers and queued signals need, and the condition might never come true.
        QTest::qWait(20);
    }
    // One last look, for a condition that came true during the final wait.
    return done();
}

// The window over the real cycle, the real processing and the local service.
class DownloadWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = PrepareDownloadHome(home.path(), service);
        settings.show_ballon_alerts = 1;
        window = std::make_unique<CDlgDownloadProgress>(settings, engine, rules);
        window->SetContactInfoXml(settings.contact_info_xml);
    }

    void TearDown() override
    {
        // The window goes while the engine, rules and settings it was given still exist, and
        // before the connection settings, which belong to the whole process, are replaced by empty
        // ones for the next test.
        window.reset();
        SetConnectionSettings({});
    }

    // Builds the delivery XML for one audio file. The file must already be in the served folder,
    // since its checksum and size are read from there. Title and name go in unescaped, so they
    // must hold no XML special characters. The media ID is the value ID plus 100: 31 gives 131.
    std::string Announce(const std::string& title, const std::string& name, int mediaValueId)
    {
        std::string digest = Md5sum(served / name);
        // The digest is announced in capital letters.
        std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
        return "<Release><Artist>Local Band</Artist><Title>Release</Title><ReleaseID>77</ReleaseID></Release>"
               "<Audio><Title>" +
               title + "</Title><Artist>Local Band</Artist><PlenkUrl>http://svc.test/files/" + name +
               "?id=1</PlenkUrl><FileSize>" + std::to_string(std::filesystem::file_size(served / name)) +
               "</FileSize><MediaValueID>" + std::to_string(mediaValueId) + "</MediaValueID><MediaID>" +
               std::to_string(mediaValueId + 100) + "</MediaID><MetaTypeID>1</MetaTypeID><CRCCheck>" + digest +
               "</CRCCheck><ManagerDownloadHost>127.0.0.1</ManagerDownloadHost><ManagerDownloadPort>" +
               std::to_string(service.downloadPort()) + "</ManagerDownloadPort></Audio>";
    }

    // The order of these members matters: the service is built from the served folder's path, and
    // the window, declared last, is destroyed before the objects it was built with.
    TempDir home, served;
    LocalService service{served.path()};
    AgentSettings settings;
    ScriptedWatermarkEngine engine;
    UserCopyMoveRules rules;
    std::unique_ptr<CDlgDownloadProgress> window;
};

}  // namespace

TEST_F(DownloadWindowTest, ShowsTheTransferThenTheNoticeAndHidesAtTheEnd)
{
    MakeWav(served / "long.wav", 25);
    settings.limit_download_speed = 1;
    // Without the cap the transfer over the loopback could be over before a poll catches the bar
    // part of the way.
    settings.limit_download_speed_limit = 1024;  // KB/s: the transfer takes a few seconds
    service.setDeliveries({Announce("Long Song", "long.wav", 31)});
    EXPECT_FALSE(window->isVisible());

    ASSERT_TRUE(window->StartDownloadCheck(false));
    // Waits for a fifth of the transfer, so the checks below see it under way and not just begun.
    ASSERT_TRUE(WaitFor([&] { return window->MainBar()->value() >= 20; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->CaptionLabel()->text(), "Downloading: Local Band - Long Song");
    // The percentage differs from run to run, so the text is compared with the bar's present
    // value. No events are handled between the two reads, so they belong to the same moment.
    EXPECT_EQ(window->MainBar()->text(), QStringLiteral("%1% Complete").arg(window->MainBar()->value()));
    SaveScreenshot(*window, "download-window-transfer.png");

    ASSERT_TRUE(WaitFor([&] { return window->Notifier()->isVisible(); }));
    EXPECT_EQ(window->Notifier()->Text(), "Download Compete:\nLong Song\nLocal Band\n");
    SaveScreenshot(*window->Notifier(), "download-complete-notice.png");
    // The notice can show while the cycle is still running; the window's hiding and the empty list
    // are checked only once it has ended.
    ASSERT_TRUE(WaitFor([&] { return !window->Cycle().IsRunning(); }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->List()->rowCount(), 0);
    EXPECT_EQ(service.requestsOf("DownloadAsset_Completed").size(), 1u);
    // The placed file is named after artist and title, not after the served long.wav.
    EXPECT_TRUE(std::filesystem::exists(home / "audio/Local Band - Long Song.wav"));
}

// The visible pop-up notice whose text starts with `heading`, or null.
CTaskbarNotifier* ShownNotice(const QString& heading)
{
    // Looks through the application's top-level windows, so a notice is found even if the window
    // under test offers no accessor for it. With several matches the first one is returned.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* notice = qobject_cast<CTaskbarNotifier*>(widget);
        if (notice && notice->isVisible() && notice->Text().startsWith(heading)) return notice;
    }
    return nullptr;
}

// A Move rule whose delivery XML cannot be rewritten (its folder has room for
// the XML, not for the rewrite) leaves the file in its first place. The row
// says so until the window hides and deletes its rows at the cycle's end; a
// warning, shown whether or not completion alerts are on, stays after it.
TEST_F(DownloadWindowTest, AMoveLeftAsACopyIsSaidAfterTheRowsHaveGone)
{
    TempDir work;
    const std::string xmlFolder = work / "xml";
    std::filesystem::create_directories(xmlFolder);
    // Declared after the temporary folder it sits in, so it is destroyed first.
    SmallFileSystem small(xmlFolder, "16k");
    if (!small.mounted) GTEST_SKIP() << "no small file system can be mounted here";
    // Of 16384 bytes 12288 are taken, which leaves one page of 4096: enough for the delivery XML,
    // but not for a second file written beside it.
    WriteFile(xmlFolder + "/user's file", std::string(12288, 'u'));  // three of its four pages
    settings.show_ballon_alerts = 0;
    settings.download_xml = 1;
    settings.download_xml_to_asset = 0;
    // Sends the XML to the nearly full folder, so the rewrite that follows the move is what fails;
    // the audio itself goes to folders with room.
    settings.download_xml_path = xmlFolder;
    settings.copymove_active_rule_count = 1;
    settings.copymove_rule_1_active = 1;
    settings.copymove_rule_1_type = kRuleAudio;
    settings.copymove_rule_1_format = kRuleWav;
    settings.copymove_rule_1_action = kRuleMove;
    settings.copymove_rule_1_path = work / "A";
    std::filesystem::create_directories(work / "A");
    MakeWav(served / "kept.wav", 2);
    service.setDeliveries({Announce("Kept Song", "kept.wav", 41)});

    ASSERT_TRUE(window->StartDownloadCheck(false));
    ASSERT_TRUE(WaitFor([&] { return !window->Cycle().IsRunning(); }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->List()->rowCount(), 0) << "the row has gone with the window";
    const std::string placed = home / "audio/Local Band - Kept Song.wav";
    EXPECT_TRUE(std::filesystem::exists(placed));
    // The copy at the rule's target was made before the rewrite failed, so the file is now in both
    // places.
    EXPECT_TRUE(std::filesystem::exists(work / "A/Local Band - Kept Song.wav"));
    EXPECT_EQ(service.requestsOf("DownloadAsset_Completed").size(), 1u) << "the file is delivered";

    CTaskbarNotifier* notice = ShownNotice("Move Left As Copy:");
    ASSERT_NE(notice, nullptr) << "nothing says the file stayed in its first place";
    const std::string text = notice->Text().toStdString();
    EXPECT_TRUE(text.starts_with("Move Left As Copy:\nKept Song\n" + home.path() + "/audio/"));
    EXPECT_NE(text.find("/Local Band - Kept Song.wav stays where it is; the move is left as a copy: unable to write " +
                        xmlFolder + "/"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    // heightForWidth gives the height the wrapped text needs at the present width; a lower notice
    // would cut off its last lines.
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "the whole text shows";
    EXPECT_EQ(ShownNotice("Download Compete:"), nullptr) << "completion alerts are off";
    SaveScreenshot(*notice, "download-move-left-as-copy-notice.png");
}

// Fills the window by hand, with no cycle running, to check rows with different texts and bars
// side by side.
TEST_F(DownloadWindowTest, ThreeRows)
{
    DownloadCycleView& view = *window;
    view.ShowWindow();
    view.SetCaption("Downloading: <h1>Local Band</h1> - Clip");
    // A QLabel left on its automatic format would take the h1 tags for markup and drop them from
    // the title.
    EXPECT_EQ(window->CaptionLabel()->textFormat(), Qt::PlainText) << "a title is shown as written";
    view.SetCaption("Downloading: Local Band - Clip");
    view.SetBar(64);
    view.SetEstimate("Estimated Time Remaining: 00:00:07", "Transfer Rate: 812 KB/s");
    const std::pair<const char*, const char*> rows[] = {{"Local Band - Wave Song", "Complete"},
                                                        {"Local Band - Mp3 Song", "Watermarking..."},
                                                        {"Local Band - Lost", "Failed"}};
    for (int row = 0; row < 3; ++row) {
        // InsertRow answers with the index the row was given, so a refused or misplaced row stops
        // the test here.
        ASSERT_EQ(view.InsertRow(row, rows[row].first), row);
        view.SetRowText(row, rows[row].second);
    }
    view.SetRowBar(0, 100);
    view.SetRowBar(1, 40);
    // Gives the window time to lay out and paint before the screenshot.
    QTest::qWait(50);
    EXPECT_EQ(window->List()->rowCount(), 3);
    // Row 2 never had its bar set, yet its text must show all the same.
    EXPECT_EQ(window->List()->ProgressBar(2)->text(), "Failed");
    SaveScreenshot(*window, "download-window-rows.png");
    view.DeleteAllRows();
    EXPECT_EQ(window->List()->rowCount(), 0);
    view.HideWindow();
}

// A refusal's cause is longer than the status column: the row starts with
// the outcome, and the whole text reads under the pointer.
TEST_F(DownloadWindowTest, ARowsWholeTextIsItsToolTip)
{
    DownloadCycleView& view = *window;
    const std::string text =
        "Failed: The drive(/home/user/data/tmp) is out of space. Required: 976562565536 KB Available: 1024 KB";
    view.ShowWindow();
    ASSERT_EQ(view.InsertRow(0, "Local Band - Huge"), 0);
    view.SetRowText(0, text);
    CTextProgressCtrl* bar = window->List()->ProgressBar(0);
    EXPECT_EQ(bar->text().toStdString(), text);
    EXPECT_EQ(bar->toolTip().toStdString(), text);
    // The row shows the start of its text, cut at the end to fit the bar.
    const QString shown = bar->ShownText();
    EXPECT_TRUE(shown.startsWith("Failed: The drive")) << shown.toStdString();
    // Measured in the bar's own font, so the check holds whatever font the test machine has.
    EXPECT_LE(bar->fontMetrics().horizontalAdvance(shown), bar->width()) << shown.toStdString();
    SaveScreenshot(*window, "download-window-long-row.png");

    // The pointer resting on the bar shows the whole text, whichever widget is under it.
    QWidget* viewport = window->List()->viewport();
    // The bar's geometry is in its parent's coordinates, so the point is used as a position in the
    // viewport.
    const QPoint point = bar->geometry().center();
    QWidget* under = viewport->childAt(point);
    // childAt gives null where no child lies under the point; the viewport itself then receives
    // the event.
    if (under == nullptr) under = viewport;
    // A help event carries the position twice: in the receiver's own coordinates and on the
    // screen.
    QHelpEvent help(QEvent::ToolTip, under->mapFrom(viewport, point), viewport->mapToGlobal(point));
    QApplication::sendEvent(under, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), text);
    // The tool tip belongs to the whole application, so it is hidden before the next test runs.
    QToolTip::hideText();
    view.DeleteAllRows();
    view.HideWindow();
}

TEST_F(DownloadWindowTest, SupersededSessionIsSignalledOnce)
{
    // The spy is attached before the check starts, so an early signal is counted too.
    QSignalSpy superseded(window.get(), &CDlgDownloadProgress::SupersededSession);
    service.setDeliveries({"!<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>"});
    ASSERT_TRUE(window->StartDownloadCheck(true));
    ASSERT_TRUE(WaitFor([&] { return superseded.count() == 1; }));
    // Another half second of events gives a second signal the chance to show up; stopping at the
    // first would prove nothing about "once".
    QTest::qWait(500);
    EXPECT_EQ(superseded.count(), 1);
    EXPECT_FALSE(window->isVisible());
}
