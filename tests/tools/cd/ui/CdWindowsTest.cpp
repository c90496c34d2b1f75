// The CD windows offscreen over their real controllers, image drives and the
// local service; pictures of each land in build/screenshots/.
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "tests/platform/optical/CdImages.h"
#include "tests/support/LocalService.h"
#include "tests/support/QtTestApp.h"
#include "tools/cd/ui/CDlgCDDB.h"
#include "tools/cd/ui/CDlgRipProgress.h"
#include "tools/cd/ui/CDlgUploadCD.h"

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace plenk {
namespace {

using test::TempDir;

// Returns void because the fatal assertion needs it. A missing button ends this helper but not the
// calling test, so a modal window that waits for the click would stay open.
void Click(QWidget& window, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(FindControl(&window, id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// Each test points the image drive at its own cue, and the variables are cleared afterwards
// because they hold for the whole process.
class CdWindowsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ::unsetenv("PLENK_CD_IMAGES");
        ::unsetenv("PLENK_CDDB_URL");
    }
    UploadCdSetup Setup(bool lookup) const
    {
        return {dir.path(), lookup, "freedb", {dir / "tmp", PLENK_LIBRARY_DIR}, {2000, 5000, 5000}};
    }
    TempDir dir;
};

TEST_F(CdWindowsTest, TrackChoiceListsLookedUpRowsAndAddsTheCheckedOnes)
{
    const auto image = test::MakeCdImage(dir, "one", {190, 45, 60});
    test::LocalService service;
    ::setenv("PLENK_CD_IMAGES", image.cue.c_str(), 1);
    ::setenv("PLENK_CDDB_URL", (service.baseUrl() + "/~cddb/cddb.cgi").c_str(), 1);
    CDlgUploadCD window(Setup(true));
    ASSERT_TRUE(window.ReadDisc());
    ASSERT_EQ(window.TrackList()->topLevelItemCount(), 3);
    EXPECT_EQ(window.TrackList()->topLevelItem(0)->text(0), "First Light");
    EXPECT_EQ(window.TrackList()->topLevelItem(0)->text(1), "The Testers");
    EXPECT_EQ(window.TrackList()->topLevelItem(0)->text(2), "03:10");
    EXPECT_EQ(window.DriveList()->count(), 1);
    EXPECT_FALSE(FindControl(&window, CDlgUploadCD::kProperties)->isEnabled());
    // The window is not shown yet, so isVisible would be false in either case. isVisibleTo tells
    // whether the button would appear along with the window.
    EXPECT_EQ(window.PlayButton()->isVisibleTo(&window), HasAudioCdHandler());
    window.show();
    // Runs the event loop briefly so that the window is painted before the picture is taken.
    QTest::qWait(50);
    SaveScreenshot(window, "cd-track-choice.png");

    window.TrackList()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    // exec blocks until the window ends, so the click is queued first and runs once exec has
    // started its event loop. The same pattern serves the other modal windows here.
    QTimer::singleShot(0, &window, [&] { Click(window, CDlgUploadCD::kAdd); });
    EXPECT_EQ(window.exec(), 1);
    // Unchecking the middle row before Add gives the flags 1, 0, 1.
    EXPECT_EQ(std::vector<int>(window.Selection().selected.begin(), window.Selection().selected.begin() + 3),
              (std::vector<int>{1, 0, 1}));
}

TEST_F(CdWindowsTest, EscapeEndsTheTrackChoiceWithZero)
{
    const auto image = test::MakeCdImage(dir, "two", {1, 1});
    ::setenv("PLENK_CD_IMAGES", image.cue.c_str(), 1);
    CDlgUploadCD window(Setup(false));
    ASSERT_TRUE(window.ReadDisc());
    // The key goes to the window as an event, so it takes the path of a real key press while exec
    // is running.
    QTimer::singleShot(0, &window, [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&window, &key);
    });
    EXPECT_EQ(window.exec(), 0);
}

TEST_F(CdWindowsTest, MatchListShowsAHundredRowsAndEndsWithTheMarkedRow)
{
    std::vector<CddbMatchRow> rows;
    // More rows than the list shows. Adding 10 to i % 90 keeps the number at two digits, so each
    // id has eight characters. Ids repeat from row 90 on, which is why the artist carries the row
    // number.
    for (int i = 0; i < 150; ++i)
        rows.push_back({"0000ab" + std::to_string(10 + i % 90), "Artist " + std::to_string(i), "Album", "rock"});
    CDlgCDDB window(rows);
    EXPECT_EQ(window.List()->topLevelItemCount(), 100);
    window.show();
    QTest::qWait(50);
    SaveScreenshot(window, "cd-cddb-results.png");
    // The result is the row's index plus one, 99 giving 100, which leaves 0 free for cancel.
    window.List()->setCurrentItem(window.List()->topLevelItem(99));
    QTimer::singleShot(0, &window, [&] { Click(window, CDlgCDDB::kSelect); });
    EXPECT_EQ(window.exec(), 100);

    // Has to exist before exec, because Cancel opens a question that would otherwise wait for an
    // answer.
    BoxAnswerer yes(true);
    CDlgCDDB again(rows);
    QTimer::singleShot(0, &again, [&] { Click(again, CDlgCDDB::kCancel); });
    EXPECT_EQ(again.exec(), 0);
    EXPECT_EQ(yes.Texts(), std::vector<std::string>{"Are you sure you want to discard CDDB data?"});
}

TEST_F(CdWindowsTest, RipWindowRunsToOneAndShowsItsProgress)
{
    // The 30-second middle track gives the 100 ms timer below a chance to meet the "Ripping 2 of
    // 3" state.
    const auto image = test::MakeCdImage(dir, "disc", {1, 30, 1});
    ::setenv("PLENK_CD_IMAGES", image.cue.c_str(), 1);
    CDlgUploadCD choice(Setup(false));
    ASSERT_TRUE(choice.ReadDisc());
    CdTrackSelection selection = choice.Selection();
    // The selection is a copy taken without going through Add, so the tracks are marked by hand.
    for (int i = 0; i < 3; ++i) selection.selected[std::size_t(i)] = 1;
    // The selection's targets lie in this folder, and it has to exist before the rip starts.
    test::RunTool({"mkdir", "-p", dir / "data/tmp/upload"});
    // The window works on the caller's selection, where the ripped flags are read after Run.
    CDlgRipProgress window({dir / "tmp", PLENK_LIBRARY_DIR}, selection);
    bool saved = false;
    QTimer shot;
    QObject::connect(&shot, &QTimer::timeout, &window, [&] {
        // Enter is ignored while the rip runs.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        // Takes one picture at most. No check depends on it, so a rip that passes this state
        // between two ticks does not fail the test.
        if (!saved && window.RipRun().Snapshot().windowTitle == "Ripping 2 of 3") {
            SaveScreenshot(window, "cd-rip-progress.png");
            saved = true;
        }
    });
    shot.start(100);
    // Enter was sent on every tick, so a result of 1 also shows that it did not end the window
    // early.
    EXPECT_EQ(window.Run(), 1);
    EXPECT_EQ(window.OverallBar()->text(), "100% Complete");
    EXPECT_EQ(std::vector<int>(selection.ripped.begin(), selection.ripped.begin() + 3), (std::vector<int>{1, 1, 1}));
}

TEST_F(CdWindowsTest, RipWindowThatCannotStartOffersClose)
{
    CdTrackSelection selection;  // no drive listed: no image, no real drive
    // Answers the message box that reports the missing drive, which would otherwise block Run.
    BoxAnswerer ok(true);
    CDlgRipProgress window({dir / "tmp", PLENK_LIBRARY_DIR}, selection);
    QTimer poll;  // acts once the modal window is up (after the client's message)
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        // The timer already fires while the message box is open, so ticks are ignored until the
        // window itself is visible.
        if (!window.isVisible()) return;
        // Stopped first, so the steps below run once even if handling the events lets the timer
        // fire again.
        poll.stop();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&window, &escape);
        EXPECT_TRUE(window.isVisible()) << "Escape does not end it";
        EXPECT_FALSE(FindControl(&window, CDlgRipProgress::kCancel)->isVisible());
        Click(window, CDlgRipProgress::kClose);
    });
    poll.start(50);
    // Close ends a rip that never started with 0, where a finished one gives 1.
    EXPECT_EQ(window.Run(), 0);
    EXPECT_EQ(ok.Texts(), std::vector<std::string>{"No usable CD Drives were found."});
}

}  // namespace
}  // namespace plenk
