/*
 * Drives the release and order upload pages as real Qt widgets and checks that buttons, list,
 * labels and notices agree with the row model behind them. MakePage builds a ready page,
 * AddFileRow or AddRow fills it, and the tests then call the handlers directly instead of
 * clicking. Helpers answer the question boxes, record what would be opened and supply CD tracks,
 * while the listed files are mostly real ones made with truncate or sox. Adding files finishes in
 * the background, so those tests wait for it before they look at the rows.
 */
#include "core/settings/AgentSettings.h"
#include "shell/widgets/CDlgImportFile.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TempDir.h"
#include "tests/tools/cd/SoxCdRipSource.h"
#include "upload/files/CdAdd.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace plenk;
using namespace plenk::test;

namespace {

constexpr std::int64_t kDefaultMaximum = 5368709120LL;

// The page gets its settings before InitForSession, and the tests fill in the fields before they
// call this. The settings are passed by address, so the caller declares them ahead of the page and
// they outlive it.
std::unique_ptr<CDlgUploadPage> MakePage(bool order, AgentSettings& settings)
{
    std::unique_ptr<CDlgUploadPage> page;
    if (order)
        page = std::make_unique<CDlgUploadAdvertising>(nullptr);
    else
        page = std::make_unique<CDlgUpload>(nullptr);
    page->SetSettings(&settings);
    page->resize(628, 408);
    page->InitForSession();
    return page;
}

// Adds a row the way a finished file import looks, with name, origin and path set and the other
// columns empty. Enabling the row buttons and updating the total are separate steps after AddRow;
// the button, total and size limit checks depend on them.
int AddFileRow(CDlgUploadPage& page, const std::string& path)
{
    std::vector<std::string> texts(page.Model().ColumnCount());
    // Keeps what follows the last slash, so "/x/a.wav" gives "a.wav". Without a slash, rfind
    // returns npos, adding 1 wraps to 0, and the whole path is used.
    texts[kUploadDisplayName] = path.substr(path.rfind('/') + 1);
    texts[kUploadOrigin] = "FILE";
    texts[kUploadPath] = path;
    const int row = page.AddRow(texts);
    page.EnableRowButtons();
    page.UpdateTotalSize();
    return row;
}

// The cast gives null when the control is not a QLabel, so the id passed in has to name a label.
QLabel* LabelOf(const CDlgUploadPage& page, int id) { return qobject_cast<QLabel*>(FindControl(&page, id)); }

bool Enabled(const CDlgUploadPage& page, int id) { return page.Button(id)->isEnabled(); }

}  // namespace

TEST(UploadPageWindowTest, AfterLogInEachEditionSeesTheOrganizationsAndOnlyItsIdEdit)
{
    struct Case {
        const char* edition;
        bool order;
        int zeph, holven, music, advertising;
        bool idShown;
        const char* placeholder;
    };
    const Case cases[] = {
        {"HOLVEN", false, 0, 1, 0, 0, true, "Please provide a Nominee ID"},
        {"ZEPH", false, 1, 0, 0, 0, true, "Leave blank if not a release"},
        {"music", false, 0, 0, 1, 0, false, "Leave blank if not a release"},
        {"advertising", false, 0, 0, 0, 1, false, "Leave blank if not a release"},
        {"order page, HOLVEN", true, 0, 1, 0, 0, false, "Leave blank if not a release"},
    };
    for (const Case& c : cases) {
        AgentSettings settings;
        settings.is_zeph = c.zeph;
        settings.is_holven = c.holven;
        settings.is_music = static_cast<std::int8_t>(c.music);
        settings.is_advertising = c.advertising;
        auto page = MakePage(c.order, settings);
        page->AddOrganization(0, "North", 11);
        page->AddOrganization(1, "South", 22);
        page->AddOrganization(2, "East", 33);
        // A child widget counts as visible only when its window is shown, and keyboard focus needs
        // an active window, so both the visibility checks and the focus steps below depend on
        // this.
        ASSERT_TRUE(ShowActive(page.get())) << c.edition;

        EXPECT_EQ(LabelOf(*page, CDlgUploadPage::kOrganizationLabel)->text(), "Organization:") << c.edition;
        EXPECT_TRUE(LabelOf(*page, CDlgUploadPage::kOrganizationLabel)->isVisible()) << c.edition;
        EXPECT_TRUE(page->OrganizationCombo()->isVisible()) << c.edition;
        EXPECT_EQ(page->OrganizationCombo()->count(), 3) << c.edition;
        EXPECT_EQ(page->OrganizationCombo()->currentText(), "North") << c.edition;
        EXPECT_EQ(page->SelectedContactListId(), 11) << c.edition;
        EXPECT_EQ(page->IdEdit()->isVisible(), c.idShown) << c.edition;
        // The placeholder is ordinary text in the edit, not Qt's own placeholder property, so it
        // is read with text(). It is there even on pages where the edit is hidden.
        EXPECT_EQ(page->IdEdit()->text().toStdString(), c.placeholder) << c.edition;
        EXPECT_EQ(page->TotalText(), "0 MB") << c.edition;
        // A hidden edit cannot take keyboard focus, so the entering and leaving steps apply only
        // to editions that show it.
        if (!c.idShown) continue;

        // The placeholder goes when the edit is entered and comes back when it is left empty.
        page->IdEdit()->setFocus();
        // Focus changes can arrive through the event loop, so the check is retried instead of
        // being made once.
        QTRY_VERIFY(page->IdEdit()->hasFocus());
        EXPECT_EQ(page->IdEdit()->text(), "") << c.edition;
        page->FileList()->setFocus();
        QTRY_VERIFY(!page->IdEdit()->hasFocus());
        EXPECT_EQ(page->IdEdit()->text().toStdString(), c.placeholder) << c.edition;
        // A typed ID stays.
        page->IdEdit()->setFocus();
        QTRY_VERIFY(page->IdEdit()->hasFocus());
        QTest::keyClicks(page->IdEdit(), "N-77");
        page->FileList()->setFocus();
        QTRY_VERIFY(!page->IdEdit()->hasFocus());
        EXPECT_EQ(page->IdEdit()->text(), "N-77") << c.edition;
    }
}

TEST(UploadPageWindowTest, RemovingARowAsksAndLeavesTheFilesOnDisk)
{
    struct Case {
        int removed;
        int current;
    };
    TempDir dir;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) RunCommand("truncate -s 1048576 " + dir / name);
    // Full timestamps make this listing change if a file is deleted, resized or rewritten. It is
    // compared again at the end of the test to show that removing rows touches only the list.
    const std::string listing = RunCommand("ls -l --time-style=full-iso " + dir.path());
    BoxAnswerer user(true);
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}}) {
        AgentSettings settings;
        settings.max_upload_size = kDefaultMaximum;
        // Only the middle case uses the order page, so both page kinds are covered by the three
        // removals.
        auto page = MakePage(c.removed == 1, settings);
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) AddFileRow(*page, dir / name);
        EXPECT_EQ(page->TotalText(), "3.0 MB ");
        page->SelectRow(c.removed);
        // The same answerer serves all rounds, so its record is cleared to leave only the question
        // from this removal.
        user.Clear();
        page->OnRemoveFile();
        ASSERT_EQ(user.Texts().size(), 1u);
        EXPECT_EQ(user.Texts()[0], "Are you sure you want to remove this file?");
        EXPECT_EQ(page->Model().RowCount(), 2);
        EXPECT_EQ(page->FileList()->topLevelItemCount(), 2);
        EXPECT_EQ(page->Model().CurrentRow(), c.current) << c.removed;
        // The model and the list widget each have a current row, and the two must still agree
        // after the removal.
        EXPECT_EQ(page->FileList()->indexOfTopLevelItem(page->FileList()->currentItem()), c.current);
        EXPECT_EQ(page->TotalText(), "2.0 MB ");
    }

    // The last row: nothing listed, row buttons off, adding on.
    AgentSettings settings;
    auto page = MakePage(false, settings);
    AddFileRow(*page, dir / "a.wav");
    EXPECT_TRUE(Enabled(*page, CDlgUploadPage::kRemove));
    page->SelectFirstRow();
    page->OnRemoveFile();
    EXPECT_EQ(page->TotalText(), "0 MB");
    for (int id :
         {CDlgUploadPage::kRemove, CDlgUploadPage::kRemoveAll, CDlgUploadPage::kOpen, CDlgUploadPage::kEditInfo})
        EXPECT_FALSE(Enabled(*page, id)) << id;
    EXPECT_TRUE(Enabled(*page, CDlgUploadPage::kAddFiles));
    EXPECT_TRUE(Enabled(*page, CDlgUploadPage::kAddFromCd));
    EXPECT_EQ(RunCommand("ls -l --time-style=full-iso " + dir.path()), listing);
}

// Answering no must stop both handlers after the question. The second question also shows that the
// row was still there to ask about.
TEST(UploadPageWindowTest, ANoAnswerKeepsTheRow)
{
    TempDir dir;
    RunCommand("truncate -s 10 " + dir / "a.wav");
    AgentSettings settings;
    auto page = MakePage(true, settings);
    AddFileRow(*page, dir / "a.wav");
    page->SelectFirstRow();
    BoxAnswerer user(false);
    page->OnRemoveFile();
    page->OnRemoveAllFiles();
    // Texts keeps the questions in the order they were asked, so this checks the wording, the
    // count and the sequence at once.
    EXPECT_EQ(user.Texts(), (std::vector<std::string>{"Are you sure you want to remove this file?",
                                                      "Are you sure you want to remove all files?"}));
    EXPECT_EQ(page->Model().RowCount(), 1);
}

TEST(UploadPageWindowTest, RemoveAllAfterAFullListEnablesAdding)
{
    TempDir dir;
    RunCommand("truncate -s 100 " + dir / "a.wav");
    const std::string listing = RunCommand("ls -l --time-style=full-iso " + dir.path());
    for (bool order : {false, true}) {
        AgentSettings settings;
        auto page = MakePage(order, settings);
        // One small file serves every row, since the list accepts the same path repeatedly. The
        // limit reached here is the number of rows, not the total size.
        for (int i = 0; i < UploadPageModel::kMaxRows; ++i) AddFileRow(*page, dir / "a.wav");
        page->SetAddButtonsEnabled(false);  // what the add-files worker does at 99 rows
        BoxAnswerer user(true);
        page->OnRemoveAllFiles();
        EXPECT_EQ(page->Model().RowCount(), 0);
        EXPECT_EQ(page->FileList()->topLevelItemCount(), 0);
        EXPECT_TRUE(Enabled(*page, CDlgUploadPage::kAddFiles));
        EXPECT_TRUE(Enabled(*page, CDlgUploadPage::kAddFromCd));
        EXPECT_FALSE(Enabled(*page, CDlgUploadPage::kRemoveAll));
        EXPECT_EQ(page->TotalText(), "0 MB");
    }
    EXPECT_EQ(RunCommand("ls -l --time-style=full-iso " + dir.path()), listing);
}

TEST(UploadPageWindowTest, TheMaximumUploadSizeStopsAddingAndTheNoticeHidesItself)
{
    TempDir dir;
    RunCommand("truncate -s 5G " + dir / "big.mov");  // sparse
    AgentSettings settings;
    settings.max_upload_size = kDefaultMaximum;
    auto page = MakePage(false, settings);
    // The size check happens inside AddFileRow, through UpdateTotalSize, so the notice is raised
    // before this call returns.
    AddFileRow(*page, dir / "big.mov");
    // UpdateTotalSize has returned and the notice is still up: nothing waited for it.
    ASSERT_NE(page->ImportPopup(), nullptr);
    EXPECT_TRUE(page->ImportPopup()->isVisible());
    EXPECT_EQ(page->ImportPopup()->MessageText(), "You have reached the maximum allowed upload size!");
    EXPECT_FALSE(Enabled(*page, CDlgUploadPage::kAddFiles));
    EXPECT_FALSE(Enabled(*page, CDlgUploadPage::kAddFromCd));
    // 5368709120 / 1048576 is exactly 5120, and the text stays in megabytes at this size.
    EXPECT_EQ(page->TotalText(), "5120.0 MB ");
    // Waiting runs the event loop, which lets the notice close itself. The guard is an upper bound
    // only: the wait ends as soon as the notice is hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->ImportPopup()->isVisible(); }, kHangGuardMs));
}

TEST(UploadPageWindowTest, SlidingTheSameWayTwiceMovesNothingTheSecondTime)
{
    AgentSettings settings;
    auto page = MakePage(false, settings);
    QWidget* button = page->Button(CDlgUploadPage::kAddFiles);
    // Both positions are taken before the first slide, so every later check is measured from the
    // starting layout and not from the previous step.
    const QRect list = page->FileList()->geometry();
    const QPoint at = button->pos();
    page->SlidePanel(true);
    EXPECT_EQ(button->pos(), at - QPoint(125, 0));
    EXPECT_EQ(page->FileList()->width(), list.width() - 125);
    page->SlidePanel(true);
    EXPECT_EQ(button->pos(), at - QPoint(125, 0));
    page->SlidePanel(false);
    EXPECT_EQ(button->pos(), at);
    // Comparing the whole rectangle shows that the list regains its position as well as the 125
    // pixels of width.
    EXPECT_EQ(page->FileList()->geometry(), list);
}

TEST(UploadPageWindowTest, OpenHandsTheMarkedPathToTheOpenerAsOneArgument)
{
    TempDir dir;
    // A space, a quote and a semicolon would each split or end a shell command. Expecting a
    // one-element argument list shows that the path reaches the opener whole.
    const std::string path = dir / "a b\"c;d.wav";
    WriteFile(path, "RIFF");
    RecordingOpener opener;
    AgentSettings settings;
    auto page = MakePage(true, settings);
    AddFileRow(*page, path);
    page->SelectFirstRow();
    page->OnOpenFile();
    EXPECT_EQ(opener.WaitForArguments(), std::vector<std::string>{path});
}

TEST(UploadPageWindowTest, AddedFilesBecomeRowsUntilTheListIsFull)
{
    TempDir dir;
    int status = 0;
    RunCommand("sox -n -r 44100 -c 2 -b 16 " + dir / "tone.wav" + " synth 31 sine 440", &status);
    ASSERT_EQ(status, 0);
    for (bool order : {false, true}) {
        AgentSettings settings;
        settings.max_upload_size = kDefaultMaximum;
        auto page = MakePage(order, settings);
        page->SetCheckerFolder(PLENK_CHECKER_FOLDER);
        // 98 blank rows leave room for exactly one more, which lands at index 98 and brings the
        // list to its limit of 99.
        for (int i = 0; i < 98; ++i) page->AddRow(std::vector<std::string>(page->Model().ColumnCount()));
        page->EnableRowButtons();
        page->SelectRow(2);
        // A drop of 150 files: one fits, the rest get the maximum notice.
        page->AddFiles(std::vector<std::string>(150, dir / "tone.wav"));
        // AddFiles hands the work to a worker, so row count, buttons and notice are settled only
        // after this wait.
        page->WaitForAddedFiles();
        ASSERT_EQ(page->Model().RowCount(), 99) << order;
        EXPECT_EQ(page->Model().Text(98, kUploadPath), dir / "tone.wav");
        // An import builds the display name from the file name without its extension plus
        // "Unknown", unlike AddFileRow, which uses the plain file name.
        EXPECT_EQ(page->Model().Text(98, kUploadDisplayName), "tone - Unknown");
        EXPECT_EQ(page->FileList()->topLevelItem(98)->text(kUploadOrigin), "FILE");
        EXPECT_FALSE(Enabled(*page, CDlgUploadPage::kAddFiles));
        EXPECT_FALSE(Enabled(*page, CDlgUploadPage::kAddFromCd));
        EXPECT_TRUE(Enabled(*page, CDlgUploadPage::kRemoveAll));
        EXPECT_EQ(page->ImportPopup()->MessageText(), "You have reached the maximum allowed upload size!");
        // The marked row stays current.
        EXPECT_EQ(page->Model().CurrentRow(), 2) << order;
    }
}

TEST(UploadPageWindowTest, AnEmptyListMakesTheFirstAddedRowCurrent)
{
    TempDir dir;
    int status = 0;
    RunCommand("sox -n -r 48000 -c 2 -b 24 " + dir / "a.wav" + " synth 31 sine 440", &status);
    ASSERT_EQ(status, 0);
    for (bool order : {false, true}) {
        AgentSettings settings;
        auto page = MakePage(order, settings);
        // The same file is given twice on purpose: duplicates are kept as two rows, and the
        // differing asset GUIDs checked below are what tell them apart.
        page->AddFiles({dir / "a.wav", dir / "a.wav"});
        page->WaitForAddedFiles();
        ASSERT_EQ(page->Model().RowCount(), 2);
        // No row was selected beforehand, so the first added row becomes current. In the nearly
        // full list of the test before, the row already marked stays current instead.
        EXPECT_EQ(page->Model().CurrentRow(), 0);
        EXPECT_TRUE(Enabled(*page, CDlgUploadPage::kRemove));
        EXPECT_NE(page->Model().Text(0, kUploadAssetGuid), page->Model().Text(1, kUploadAssetGuid));
    }
}

// Unlike AddFiles, OnAddFromCD needs no wait here: the rows are checked straight after it returns.
TEST(UploadPageWindowTest, AddFromCdGivesOneRowPerRippedTrack)
{
    TempDir home;
    for (bool order : {false, true}) {
        AgentSettings settings;
        settings.home_folder = home.path();
        auto page = MakePage(order, settings);
        SoxCdRipSource cd(2);
        page->SetCdRipSource(&cd);
        page->OnAddFromCD();
        ASSERT_EQ(page->Model().RowCount(), 2) << order;
        for (int row = 0; row < 2; ++row) {
            const std::string guid = page->Model().Text(row, kUploadAssetGuid);
            const std::string path = page->Model().Text(row, kUploadPath);
            // Each ripped file is named after its row's asset GUID, below the configured home
            // folder, so the path can be rebuilt from the row itself.
            EXPECT_EQ(path, home.path() + "/data/tmp/upload/" + guid + ".wav");
            EXPECT_EQ(page->Model().Text(row, kUploadFormat), "WAV");
            EXPECT_EQ(page->Model().Text(row, kUploadOrigin), "CD");
            // Each page kind has its own constant for the bit depth column, and the casts give
            // both branches of the conditional the same type.
            EXPECT_EQ(page->Model().Text(row, order ? int(kOrderBitDepth) : int(kUploadBitDepth)), "16");
            EXPECT_EQ(page->Model().Text(row, kUploadDisplayName), "Track " + std::to_string(row + 1) + " - Band");
            // Reading the header back shows that the file exists at the row's path and holds audio
            // at the CD rate, not just that the row says so.
            EXPECT_NE(RunCommand("sndfile-info '" + path + "'").find("Sample Rate : 44100"), std::string::npos);
        }
        // These columns are checked on the release page only; the track number is the row index
        // plus one, so row 1 gives "2".
        if (!order) {
            EXPECT_EQ(page->Model().Text(1, kUploadTrackNumber), "2");
            EXPECT_EQ(page->Model().Text(0, kUploadFacilities), "1");
            EXPECT_EQ(page->Model().Text(0, kUploadDisplayCopy), "");
        }
        EXPECT_EQ(page->Model().CurrentRow(), 0);
        EXPECT_TRUE(Enabled(*page, CDlgUploadPage::kRemoveAll));
    }
}

TEST(UploadPageWindowTest, AddFromCdStopsAtTheRowLimitAndACancelledRipAddsNothing)
{
    TempDir home;
    for (bool order : {false, true}) {
        AgentSettings settings;
        settings.home_folder = home.path();
        auto page = MakePage(order, settings);
        for (int i = 0; i < 98; ++i) page->AddRow(std::vector<std::string>(page->Model().ColumnCount()));
        page->EnableRowButtons();
        // The rip that does not succeed runs first, while one row is still free. It must leave the
        // 98 rows and the add button alone, so that the next rip can still use that place.
        SoxCdRipSource failing(3, false);
        page->SetCdRipSource(&failing);
        page->OnAddFromCD();
        EXPECT_EQ(page->Model().RowCount(), 98);
        EXPECT_TRUE(Enabled(*page, CDlgUploadPage::kAddFromCd));

        SoxCdRipSource cd(3);
        page->SetCdRipSource(&cd);
        page->OnAddFromCD();
        // Three tracks meet one free row, so one is added and the other two are left out. Reaching
        // 99 rows switches off both ways of adding and shows the same notice as the size limit.
        EXPECT_EQ(page->Model().RowCount(), 99) << order;
        EXPECT_FALSE(Enabled(*page, CDlgUploadPage::kAddFiles));
        EXPECT_FALSE(Enabled(*page, CDlgUploadPage::kAddFromCd));
        EXPECT_EQ(page->ImportPopup()->MessageText(), "You have reached the maximum allowed upload size!");
    }
}
