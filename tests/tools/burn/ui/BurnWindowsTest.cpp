// The burn page and burn window offscreen over their real controllers and
// image drives; pictures of both land in build/screenshots/.
#include "shell/app/logic/SessionRules.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "tests/platform/optical/CdImages.h"
#include "tests/support/QtTestApp.h"
#include "tests/tools/burn/BurnTestSources.h"
#include "tools/burn/ui/CDlgBurn.h"
#include "tools/burn/ui/CDlgBurnProgress.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace plenk {
namespace {

using test::TempDir;

// A control that is not found is reported with its id, which names the culprit before the caller
// uses the pointer.
QWidget* Control(QWidget& window, int id)
{
    QWidget* control = FindControl(&window, id);
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// sendEvent delivers the key straight to the window before it returns, so the window needs no
// focus and its reaction can be checked on the next line.
void Key(QWidget& window, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
}

// Each test gets a page with its own home folder, a media folder for sources and an image drive.
// Members are destroyed in reverse order, so the page goes first, while its folders and the box
// answerer still exist.
class BurnWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::RunTool({"mkdir", "-p", home / "data/tmp"});
        ::setenv("PLENK_CD_IMAGES", cue.c_str(), 1);
        page.SetFolders(home.path(), PLENK_LIBRARY_DIR);
        page.resize(753, 408);
    }
    void TearDown() override { ::unsetenv("PLENK_CD_IMAGES"); }

    // The order matters: once the workers are done, whatever they posted to the page is waiting in
    // the event queue, and processEvents delivers it. The other way round, the last rows could
    // still be pending when a test looks at the list.
    void Settle()
    {
        page.WaitForWorkers();
        QApplication::processEvents();
    }
    // Plays a file manager's drop: an enter event, then the drop itself. Both events only point at
    // the mime data, so it stays alive until the second has been handled and is deleted here.
    // Settle then makes sure the rows are in the list on return.
    void Drop(const std::vector<std::string>& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
        data->setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &enter);
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &drop);
        delete data;
        Settle();
    }
    std::vector<std::string> Column(int column) const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < page.List()->topLevelItemCount(); ++i)
            texts.push_back(page.List()->topLevelItem(i)->text(column).toStdString());
        return texts;
    }
    bool Enabled(int id) { return Control(page, id)->isEnabled(); }

    TempDir home;
    TempDir media;
    std::string cue = media / "burn.cue";
    BoxAnswerer user{true};
    CDlgBurn page;
};

TEST_F(BurnWindowsTest, DroppedFilesAreListedAndReorderedByDrag)
{
    page.ResetPage();
    Settle();
    EXPECT_EQ(page.DriveList()->count(), 1);
    // The time left with an empty list; the later figures in these tests are this one less the
    // length of the listed tracks.
    EXPECT_EQ(page.AvailableLabel()->text(), "79:57");
    test::WriteFile(media / "notes.txt", "text");
    Drop({media / "notes.txt"});
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    EXPECT_TRUE(user.Texts().empty()) << "a text file is skipped without a word";

    Drop({test::MakeWav(media, "Music/Band/Song.wav", 2)});
    EXPECT_TRUE(Enabled(CDlgBurn::kOpen));
    EXPECT_TRUE(Enabled(CDlgBurn::kRemove));
    // One row is not enough for this button; with three rows it is expected to be enabled below.
    EXPECT_FALSE(Enabled(CDlgBurn::kRemoveAll));
    EXPECT_FALSE(Enabled(CDlgBurn::kAddFromCd));
    // The page has not been shown yet, so isVisible would be false for every control. isVisibleTo
    // asks whether this one would appear along with the page.
    EXPECT_FALSE(Control(page, CDlgBurn::kAddFromCd)->isVisibleTo(&page));

    Drop({test::MakeMp3(media, "tagged", "Mp3 Title", "Mp3 Artist"),
          test::MakeWma(media, "asf", "Wma Title", "Wma Artist")});
    EXPECT_EQ(Column(CDlgBurn::kTitle), (std::vector<std::string>{"Song", "Mp3 Title", "Wma Title"}));
    EXPECT_EQ(Column(CDlgBurn::kArtist), (std::vector<std::string>{"Band", "Mp3 Artist", "Wma Artist"}));
    EXPECT_TRUE(Enabled(CDlgBurn::kRemoveAll));
    page.show();
    // Runs the event loop for a moment so the page is laid out and painted before the picture is
    // taken and the row positions are read.
    QTest::qWait(50);
    SaveScreenshot(page, "burn-page.png");

    // The first row dragged below the last goes to the end.
    QWidget* viewport = page.List()->viewport();
    const QRect first = page.List()->visualItemRect(page.List()->topLevelItem(0));
    const QRect last = page.List()->visualItemRect(page.List()->topLevelItem(2));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, first.center());
    // The drag needs a press, a first move of 20 pixels to get it going and a second to the
    // target. The drop point lies 15 pixels under the last row, in the empty part of the list.
    QTest::mouseMove(viewport, first.center() + QPoint(0, 20));
    QTest::mouseMove(viewport, last.bottomLeft() + QPoint(10, 15));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, last.bottomLeft() + QPoint(10, 15));
    QApplication::processEvents();
    EXPECT_EQ(Column(CDlgBurn::kTitle), (std::vector<std::string>{"Mp3 Title", "Wma Title", "Song"}));
    // Three tracks of two seconds take 6 seconds from 79:57; moving a row does not change the sum.
    EXPECT_EQ(page.AvailableLabel()->text(), "79:51");

    user.SetAnswer(false);
    page.OnRemoveAll();
    EXPECT_EQ(page.List()->topLevelItemCount(), 3) << "the question was answered No";
    user.SetAnswer(true);
    // Takes out a single row, while OnRemoveAll below clears the rest, now that the question is
    // answered Yes.
    page.OnRemoveTrack();
    EXPECT_EQ(page.List()->topLevelItemCount(), 2);
    page.OnRemoveAll();
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    EXPECT_EQ(page.AvailableLabel()->text(), "79:57");
}

TEST_F(BurnWindowsTest, SlidingMovesTheButtonsAndNarrowsTheList)
{
    const int listWidth = page.List()->width();
    const int addX = Control(page, CDlgBurn::kAddFiles)->x();
    page.SlidePage(true);
    // Sliding out twice must move things only once: the checks expect 125 pixels, not 250. Sliding
    // back then has to restore the measured values exactly.
    page.SlidePage(true);
    EXPECT_EQ(page.List()->width(), listWidth - 125);
    EXPECT_EQ(Control(page, CDlgBurn::kAddFiles)->x(), addX - 125);
    EXPECT_EQ(Control(page, CDlgBurn::kAvailable)->x(), Control(page, CDlgBurn::kAvailableStatic)->x());
    page.SlidePage(false);
    EXPECT_EQ(page.List()->width(), listWidth);
    EXPECT_EQ(Control(page, CDlgBurn::kAddFiles)->x(), addX);
}

TEST_F(BurnWindowsTest, ABurnEmptiesThePageAndRefusesToEndTheSessionMeanwhile)
{
    page.ResetPage();
    Settle();
    const std::string wav = test::MakeWav(media, "cd.wav", 3);
    Drop({wav});
    CSystemTray tray;
    std::vector<std::string> refusals;
    bool saved = false, showsStatus = false;
    QTimer watch;
    // StartBurn does not return until the progress window has closed, so this timer is the only
    // way to look at the page during the burn. It does nothing while there is no visible window.
    QObject::connect(&watch, &QTimer::timeout, &page, [&] {
        CDlgBurnProgress* window = page.ProgressWindow();
        if (!window || !window->isVisible()) return;
        Key(*window, Qt::Key_Return);  // ignored while the burn runs
        RunningJobs jobs;
        jobs.audioCdRunning = page.IsJobRunning();
        // Overwritten on each pass, so the check further down sees the answer from the last time
        // the window was visible.
        refusals = EndSessionRefusals(jobs);
        // The picture is taken again until the burn's status shows.
        if (!showsStatus) {
            SaveScreenshot(*window, "burn-progress.png");
            saved = true;
            // The bare prefix means that no status has been set yet, so a picture taken then is
            // replaced on the next pass.
            showsStatus = window->StatusText() != "Status: ";
        }
    });
    watch.start(20);
    page.StartBurn(&tray);
    watch.stop();
    EXPECT_TRUE(saved);
    EXPECT_EQ(refusals, std::vector<std::string>{
                            "You are in the process of creating an audio CD. Please cancel before continuing."});
    EXPECT_FALSE(page.IsJobRunning());
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    // After a successful burn the page is expected to show no time left, not the 79:57 of an empty
    // list with a blank disc.
    EXPECT_EQ(page.AvailableLabel()->text(), "00:00");
    EXPECT_EQ(tray.TooltipText(), "PLENK Manager - Logged In");
    const auto info = test::CdInfoTracks(cue);
    // One track and the entry after it, whose start sector gives the track's length in the image.
    ASSERT_EQ(info.size(), 2u);
    EXPECT_TRUE(test::ReadFile(media / "burn.bin").substr(0, std::size_t(info[1].lsn) * 2352) ==
                test::ReadFile(wav).substr(44));
    EXPECT_TRUE(user.Texts().empty());
}

TEST_F(BurnWindowsTest, AFailedBurnKeepsTheListAndShowsItFailed)
{
    page.ResetPage();
    Settle();
    Drop({test::MakeWav(media, "a.wav", 1)});
    ASSERT_EQ(page.List()->topLevelItemCount(), 1);
    // Deletes the very file the row would burn. The add has already succeeded, so the burn is what
    // fails.
    test::RunTool({"rm", page.List()->topLevelItem(0)->text(CDlgBurn::kBurnFile).toStdString()});
    page.StartBurn(nullptr);
    EXPECT_EQ(user.Texts(), std::vector<std::string>{"An error occured when trying to burn!"});
    EXPECT_EQ(page.List()->topLevelItemCount(), 1) << "the list stays";
    // The one-second track is still counted: 79:57 less 1 second.
    EXPECT_EQ(page.AvailableLabel()->text(), "79:56");
    struct stat st {};
    EXPECT_NE(::stat(cue.c_str(), &st), 0) << "no image";
}

TEST_F(BurnWindowsTest, EscapeAsksAndACancelledBurnKeepsTheList)
{
    page.ResetPage();
    Settle();
    const std::string wav = test::MakeWav(media, "long.wav", 20);
    // The same path eight times must give eight rows, as duplicates are not merged. Together they
    // hold 160 seconds, which leaves time to press Escape.
    Drop(std::vector<std::string>(8, wav));
    bool asked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &page, [&] {
        CDlgBurnProgress* window = page.ProgressWindow();
        // Waits until the burn is really running. The flag is set before the key is sent, because
        // the question box can let this timer fire again before Key returns.
        if (asked || !window || !window->BurnRun().Running()) return;
        asked = true;
        Key(*window, Qt::Key_Escape);
    });
    watch.start(20);
    page.StartBurn(nullptr);
    watch.stop();
    // Exactly one box, the question: a cancelled burn must not report an error as well.
    EXPECT_EQ(user.Texts(), std::vector<std::string>{"Are you sure you want to cancel burning track(s)?"});
    EXPECT_EQ(page.List()->topLevelItemCount(), 8);
    struct stat st {};
    EXPECT_NE(::stat(cue.c_str(), &st), 0) << "no image";
}

// A log-off tears the page down while it adds large files: its end runs no
// event loop (a tray command arriving then would end the session a second
// time), the add stops after the file it copies and its worker is joined.
TEST_F(BurnWindowsTest, APageTornDownDuringAnAddRunsNoEventLoopAndJoinsItsWorker)
{
    // 128 MiB each, or 134217728 bytes: sparse to create, but slow enough to copy that the page
    // can be destroyed in the middle of the add.
    constexpr std::uint32_t kDataBytes = 128u << 20;
    std::vector<std::string> wavs;
    for (int i = 0; i < 4; ++i)
        wavs.push_back(test::MakeSparseWav(media, "large" + std::to_string(i) + ".wav", kDataBytes));
    // A page of its own, so the test decides when the destructor runs; the fixture's page would
    // live until the end.
    auto doomed = std::make_unique<CDlgBurn>();
    doomed->SetFolders(home.path(), PLENK_LIBRARY_DIR);
    doomed->AddFiles(wavs);
    ASSERT_TRUE(doomed->WorkerRunning());
    bool eventLoopRan = false;
    // A probe: the queued call can only run when some event loop runs. It is tied to qApp rather
    // than to the page, so destroying the page does not drop it.
    QMetaObject::invokeMethod(
        qApp, [&] { eventLoopRan = true; }, Qt::QueuedConnection);
    doomed.reset();
    EXPECT_FALSE(eventLoopRan) << "the page's end ran the event loop";

    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(home / "data/tmp")) {
        copies.push_back(entry.path().string());
        // Finished copies end in upper-case .WAV, so any other extension would be a leftover of an
        // unfinished copy. The size check adds the 44 header bytes to the samples.
        EXPECT_EQ(entry.path().extension(), ".WAV") << "no partial copy: " << entry.path();
        EXPECT_EQ(std::filesystem::file_size(entry.path()), 44 + kDataBytes) << entry.path();
    }
    EXPECT_LT(copies.size(), wavs.size()) << "the add ended with the page";
    QApplication::processEvents();  // what the worker posted to the page is dropped with it
    // The probe does fire once events are processed, which shows that the false above came from
    // the destructor and not from a lost call.
    EXPECT_TRUE(eventLoopRan);
}

TEST_F(BurnWindowsTest, TheSecondPageWithoutDrivesAndAWindowThatCannotStart)
{
    page.StartBurn(nullptr);  // never shown: no drives were listed
    EXPECT_EQ(user.Texts(), std::vector<std::string>{"No drives were found."});

    ::unsetenv("PLENK_CD_IMAGES");
    user.Clear();
    CDlgBurnProgress window({home / "data/tmp", PLENK_LIBRARY_DIR});
    // Registered before Run, since Run does not return until the window is closed. The click on
    // Close at the end of this callback is what lets it return.
    WhenShown(window, [&] {
        EXPECT_TRUE(Control(window, CDlgBurnProgress::kClose)->isVisible());
        EXPECT_FALSE(Control(window, CDlgBurnProgress::kCancel)->isVisible());
        Key(window, Qt::Key_Escape);
        Key(window, Qt::Key_Return);
        EXPECT_TRUE(window.isVisible()) << "only Close ends it";
        qobject_cast<QAbstractButton*>(Control(window, CDlgBurnProgress::kClose))->click();
    });
    EXPECT_EQ(window.Run({{"A", "T", media / "a.wav"}}, 0), 0);
    EXPECT_EQ(user.Texts(), std::vector<std::string>{"No usable CD Drives were found."});
}

}  // namespace
}  // namespace plenk
