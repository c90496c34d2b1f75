// The release metadata editor and its hand-over on the release page,
// offscreen; pictures of the four panes in both modes land in build/screenshots/.
#include "core/settings/AgentSettings.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/upload/metadata/editor/ReleaseFiles.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/metadata/editor/MetaDataText.h"
#include "upload/metadata/editor/ReleaseMetaDataHandOver.h"
#include "upload/metadata/editor/ui/CDlgUploadMetaData.h"
#include "tests/support/HangGuard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Runs `act` on the editor once its modal loop shows it.
void WhenEditorShows(std::function<void(CDlgUploadMetaData&)> act)
{
    // OnEditInfo does not return while the editor is open, so this must be called before it; the
    // timer then fires inside the modal loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* editor = qobject_cast<CDlgUploadMetaData*>(QApplication::activeModalWidget());
        // The cast gives null while no modal window or a different one is active, and the next
        // tick tries again.
        if (!editor || !editor->isVisible()) return;
        // Stopped before `act` runs, because `act` may start a nested event loop, such as an error
        // box, in which another tick would run it a second time. The timer is deleted later since
        // its own signal is still being handled.
        poll->stop();
        poll->deleteLater();
        act(*editor);
    });
    poll->start(10);
}

// Gives null when the id belongs to another kind of control; the callers use the result unchecked,
// so pass only ids of line edits.
QLineEdit* Edit(MetaDataPaneWidget* pane, int id) { return qobject_cast<QLineEdit*>(pane->Control(id)); }

void Save(QWidget& window, const QString& name)
{
    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // A failed assertion leaves only this helper, so the calling test goes on to its next picture.
    ASSERT_TRUE(window.grab().toImage().save(folder + "/" + name)) << name.toStdString();
}

// A release page with five rows: 0 and 1 are audio, 2 is a video and 4 a document. Tests rely on
// these positions.
struct ReleasePage {
    ReleasePage()
    {
        settings.audio_genres = "Rock,Jazz,Pop";
        settings.video_genres = "Rock,Jazz";
        page.SetSettings(&settings);
        page.resize(628, 408);
        page.InitForSession();
        const char* kinds[] = {"1", "1", "1642", "2432", "2431"};
        for (int row = 0; row < 5; ++row) {
            // One text for each column, so the columns not set below are empty.
            std::vector<std::string> texts(kUploadListColumnCount);
            texts[kUploadDisplayName] = "file " + std::to_string(row);
            // Lower-case "wav" and the padded "05" act as markers: the editor's OK writes them
            // back as "WAV" and "5", which tells a rewritten row from an untouched one.
            texts[kUploadFormat] = "wav";
            texts[kUploadTrackNumber] = "05";
            texts[kUploadTitle] = "Title " + std::to_string(row);
            texts[kUploadArtist] = "Artist";
            texts[kUploadIsShared] = "1";
            texts[kUploadMetaTypeId] = kinds[row];
            page.AddRow(texts);
        }
    }
    void Select(const std::vector<int>& rows)
    {
        // Clearing first makes the call replace the selection instead of adding to it. Rows must
        // lie within 0 to 4, as the items are used unchecked.
        page.FileList()->clearSelection();
        for (int row : rows) page.FileList()->topLevelItem(row)->setSelected(true);
    }
    // Reads the model, not the list on screen; tests that care about both also ask the list item.
    std::string Text(int row, int column) const { return page.Model().Text(row, column); }

    // Declared before the page, which is given a pointer to it: members are destroyed in reverse
    // order, so the settings outlast the page.
    AgentSettings settings;
    CDlgUpload page{nullptr};
};

}  // namespace

TEST(EditorWindowTest, HandOverLoadsTheSelectionAndRewritesOnlyItsRows)
{
    struct Case {
        std::vector<int> selected;
        int fileCount;
        std::vector<int> loadedRows;
        int startFile;
    };
    // One selected row loads the whole list and starts at that row: {2} gives five files, starting
    // at 2. Several load only themselves, in list order whatever the order of selection: {4, 1, 0}
    // gives 0, 1, 4, starting at the first.
    const Case cases[] = {
        {{2}, 5, {0, 1, 2, 3, 4}, 2},
        {{4, 1, 0}, 3, {0, 1, 4}, 0},
    };
    for (const Case& c : cases) {
        ReleasePage release;
        release.Select(c.selected);
        std::vector<int> loaded;
        // The value -1 survives if the editor never opened, and then fails the checks.
        int fileCount = -1, startFile = -1;
        // What the checks need is copied out while the editor is open, because they run after it
        // has closed.
        WhenEditorShows([&](CDlgUploadMetaData& editor) {
            fileCount = editor.Arrays().FileCount;
            startFile = editor.Controller().CurrentFile();
            for (const auto& file : editor.Arrays().Files) loaded.push_back(file.ListRow);
            editor.Button(MetaDataEditorFrame::kOk)->click();
        });
        release.page.OnEditInfo();
        EXPECT_EQ(fileCount, c.fileCount);
        EXPECT_EQ(loaded, c.loadedRows);
        EXPECT_EQ(startFile, c.startFile);
        for (int row = 0; row < 5; ++row) {
            // In the second case rows 2 and 3 were not loaded and must keep "wav" and "05".
            const bool loadedRow = std::find(loaded.begin(), loaded.end(), row) != loaded.end();
            EXPECT_EQ(release.Text(row, kUploadFormat), loadedRow ? "WAV" : "wav") << row;
            EXPECT_EQ(release.Text(row, kUploadTrackNumber), loadedRow ? "5" : "05") << row;
        }
        // Row 4 is loaded in both cases, so its item on screen must show the new format as well.
        EXPECT_EQ(release.page.FileList()->topLevelItem(4)->text(kUploadFormat), "WAV");
    }
}

TEST(EditorWindowTest, DoubleClickBelowTheRowsEditsTheSelection)
{
    ReleasePage release;
    ASSERT_TRUE(ShowActive(&release.page));
    release.Select({3});
    int fileCount = -1;
    bool done = false;
    WhenEditorShows([&](CDlgUploadMetaData& editor) {
        fileCount = editor.Arrays().FileCount;
        editor.Button(MetaDataEditorFrame::kCancel)->click();
        done = true;
    });
    QWidget* viewport = release.page.FileList()->viewport();
    // Five pixels above the bottom edge of the list, which is below the last of the five rows, so
    // no item is hit.
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(20, viewport->height() - 5));
    // Keeps events running until the editor has been cancelled, or gives up after the guard time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kHangGuardMs));
    // Row 3 is the only one selected, so all five files load, as with OnEditInfo.
    EXPECT_EQ(fileCount, 5);
}

TEST(EditorWindowTest, DisplayNamesAfterOk)
{
    ReleasePage release;
    // One audio row and one document, so each of the two panes edited below has a file of its own.
    release.Select({0, 4});
    WhenEditorShows([](CDlgUploadMetaData& editor) {
        Edit(editor.AudioPane(), AudioPaneRules::kTitle)->setText("Renamed");
        Edit(editor.AudioPane(), AudioPaneRules::kArtist)->setText("    ");  // four spaces pass the check
        Edit(editor.DocumentPane(), DocumentPaneRules::kTitle)->setText("Booklet");
        editor.Button(MetaDataEditorFrame::kOk)->click();
    });
    release.page.OnEditInfo();
    // An audio name is title, " - " and artist, so five blanks follow the dash: one from the
    // separator and four from the artist. A document's name is its title alone.
    EXPECT_EQ(release.Text(0, kUploadDisplayName), "Renamed -     ");
    EXPECT_EQ(release.Text(4, kUploadDisplayName), "Booklet");
    EXPECT_EQ(release.page.FileList()->topLevelItem(4)->text(kUploadDisplayName), "Booklet");
}

TEST(EditorWindowTest, CancelEscapeAndCloseNeverChangeARow)
{
    // Three ways out without OK: the button, Escape pressed inside a pane's field, and closing the
    // window.
    const std::function<void(CDlgUploadMetaData&)> endings[] = {
        [](CDlgUploadMetaData& editor) { editor.Button(MetaDataEditorFrame::kCancel)->click(); },
        [](CDlgUploadMetaData& editor) {
            QTest::keyClick(Edit(editor.AudioPane(), AudioPaneRules::kTitle), Qt::Key_Escape);
        },
        [](CDlgUploadMetaData& editor) { editor.close(); },
    };
    for (const auto& end : endings) {
        ReleasePage release;
        release.Select({0});
        WhenEditorShows([&](CDlgUploadMetaData& editor) {
            // An edit is pending in every round, so there is something that could wrongly be
            // saved.
            Edit(editor.AudioPane(), AudioPaneRules::kTitle)->setText("Changed");
            end(editor);
        });
        release.page.OnEditInfo();
        EXPECT_EQ(release.Text(0, kUploadTitle), "Title 0");
        // Not even the rewriting of "wav" to "WAV" may reach the row.
        EXPECT_EQ(release.Text(0, kUploadFormat), "wav");
    }
}

TEST(EditorWindowTest, EnterInAPaneFieldReachesTheEditor)
{
    ReleasePage release;
    release.Select({1});
    bool stillOpen = true;
    WhenEditorShows([&](CDlgUploadMetaData& editor) {
        QLineEdit* title = Edit(editor.AudioPane(), AudioPaneRules::kTitle);
        title->setText("By Enter");
        QTest::keyClick(title, Qt::Key_Tab);  // Tab stays in the pane
        // Noted here because the editor has closed by the time the expectations run.
        stillOpen = editor.isVisible();
        // Return has to save and close just as OK does; if it did not close the editor, OnEditInfo
        // would not come back.
        QTest::keyClick(title, Qt::Key_Return);
    });
    release.page.OnEditInfo();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(release.Text(1, kUploadTitle), "By Enter");
}

TEST(EditorWindowTest, ErrorBoxListsTheFailedChecksAndKeepsTheEditorOpen)
{
    ReleasePage release;
    release.Select({0});
    // Created before the editor opens, so it is in place when the click on Next raises the box.
    BoxAnswerer answerer;
    bool openAfterBox = false;
    WhenEditorShows([&](CDlgUploadMetaData& editor) {
        // Three blanks count as a missing title, while DisplayNamesAfterOk shows four being
        // accepted in the artist field.
        Edit(editor.AudioPane(), AudioPaneRules::kTitle)->setText("   ");
        Edit(editor.AudioPane(), AudioPaneRules::kUpc)->setText("1234");
        editor.Button(MetaDataEditorFrame::kNext)->click();
        // The file index must still be 0: a failed check keeps Next from moving on.
        openAfterBox = editor.isVisible() && editor.Controller().CurrentFile() == 0;
        editor.Button(MetaDataEditorFrame::kCancel)->click();
    });
    release.page.OnEditInfo();
    EXPECT_TRUE(openAfterBox);
    ASSERT_EQ(answerer.Texts().size(), 1u);
    EXPECT_NE(answerer.Texts()[0].find("- Audio Title is Required."), std::string::npos);
}

TEST(EditorWindowTest, MaskedFieldsReadWithBlanksAndTheShareBoxHasAThirdStateForMixedFlags)
{
    MetaDataFileArrays arrays;
    for (const char* title : {"A", "B"}) AddFile(arrays, ReleaseFile(MetaKind::Audio, title));
    // Only the first file's flag is set here; the second keeps the one from ReleaseFile, which
    // makes the flags mixed.
    arrays[0].IsShared = "0";
    arrays[0].Length = "03:10";
    arrays[1].Length = "04:20";
    // Counted after the last file is added; the number in a tab's caption, "Audio (1)" below,
    // depends on it.
    arrays.CountMetaTypes();
    CDlgUploadMetaData editor(arrays);
    editor.show();
    QLineEdit* length = Edit(editor.AudioPane(), AudioPaneRules::kLength);
    // Two different lengths cannot share one field, so it shows the placeholder and is locked.
    EXPECT_EQ(length->displayText().toStdString(), kMultiValues);
    EXPECT_FALSE(length->isEnabled());
    auto* share = qobject_cast<QCheckBox*>(editor.AudioPane()->Control(AudioPaneRules::kShare));
    EXPECT_EQ(share->checkState(), Qt::PartiallyChecked);

    MetaDataFileArrays one;
    AddFile(one, ReleaseFile(MetaKind::Audio, "A"));
    one.OneFileMode = true;
    one.CountMetaTypes();
    CDlgUploadMetaData single(one);
    single.show();
    QLineEdit* oneLength = Edit(single.AudioPane(), AudioPaneRules::kLength);
    // Clearing removes the digits but not the mask, which leaves two blanks on each side of the
    // colon.
    oneLength->clear();
    EXPECT_EQ(oneLength->displayText().toStdString(), "  :  ");
    EXPECT_EQ(single.Tabs()->tabText(0).toStdString(), "Audio (1)");
}

TEST(EditorWindowTest, CheckArtistsShowsOneMessage)
{
    ReleasePage release;
    // Rows 0 and 2 fail, one for the word UNKNOWN and one for being empty. That gives two log
    // lines but a single box.
    release.page.SetRowText(0, kUploadArtist, "UNKNOWN");
    release.page.SetRowText(2, kUploadArtist, "");
    release.page.SetRowText(4, kUploadArtist, "");  // a document needs none
    LogCapture log;
    BoxAnswerer answerer;
    EXPECT_FALSE(release.page.CheckArtists());
    ASSERT_EQ(answerer.Texts().size(), 1u);
    EXPECT_EQ(answerer.Texts()[0], kBadArtistMessage);
    int lines = 0;
    // Each comparison adds 0 or 1. The search text has to match the logged wording exactly, "has
    // and" included.
    for (const auto& line : log.lines()) lines += line.find("has and Artist Value") != std::string::npos;
    EXPECT_EQ(lines, 2);
    release.page.SetRowText(0, kUploadArtist, "Band");
    release.page.SetRowText(2, kUploadArtist, "Band");
    // Row 4 still has no artist, so passing now shows that the document really is exempt.
    EXPECT_TRUE(release.page.CheckArtists());
}

TEST(EditorWindowTest, PanesInBothModes)
{
    // Declared outside the loops because the arrays keep a pointer to it.
    AgentSettings settings;
    settings.audio_genres = "Rock,Jazz,Pop";
    settings.video_genres = "Rock,Jazz";
    for (bool oneFile : {true, false}) {
        MetaDataFileArrays arrays;
        arrays.SettingsPointer = &settings;
        for (MetaKind kind : {MetaKind::Audio, MetaKind::Video, MetaKind::Image, MetaKind::Document}) {
            for (const char* title : {"First", "Second"}) {
                ReleaseFileMetaData file = ReleaseFile(kind, title);
                file.Genre = "Jazz";
                // A video's length includes hours, the other kinds only minutes and seconds.
                file.Length = kind == MetaKind::Video ? "00:03:30" : "03:30";
                file.FrameRate = "25.00";
                AddFile(arrays, file);
            }
        }
        arrays.OneFileMode = oneFile;
        arrays.CountMetaTypes();
        CDlgUploadMetaData editor(arrays);
        ASSERT_TRUE(ShowActive(&editor));
        // In the order of the tabs, which is also that of MetaKind, since the tab index is cast to
        // it below.
        const char* names[] = {"audio", "video", "image", "document"};
        for (int tab = 0; tab < kMetaKindCount; ++tab) {
            editor.Tabs()->setCurrentIndex(tab);
            // Lets the change of tab be handled and painted before the window is grabbed.
            QApplication::processEvents();
            EXPECT_EQ(editor.ShownPane(), editor.Pane(static_cast<MetaKind>(tab)));
            // Kind and mode both go into the name, as in metadata_audio_one.png, so no picture
            // overwrites another.
            Save(editor, QStringLiteral("metadata_%1_%2.png").arg(names[tab], oneFile ? "one" : "several"));
        }
    }
}
