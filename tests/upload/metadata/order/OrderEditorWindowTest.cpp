// The order metadata editor offscreen: the video spot pane's keys, clip
// duration and time-code fields, OK and Cancel, and pictures of the four
// panes in both modes in build/screenshots/.
#include "core/settings/AgentSettings.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "tests/support/QtTestApp.h"
#include "tests/upload/metadata/order/OrderFiles.h"
#include "upload/metadata/editor/MetaDataText.h"
#include "upload/metadata/order/ui/CDlgUploadMetaDataAdvertising.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

using V = OrderVideoPaneRules;

// An editor over its own arrays, shown modeless (the modal loop adds nothing here).
struct OrderEditorWindow {
    // Settings and files are in place before the editor is built over them. The arrays keep a
    // pointer to the settings member, so the struct must stay where it was constructed.
    OrderEditorWindow(std::vector<OrderFileMetaData> files, int selected, int lengthQualifier = 1)
    {
        settings.ad_length_qualifier = lengthQualifier;
        arrays.SettingsPointer = &settings;
        LoadOrderFiles(arrays, std::move(files), selected);
        editor = std::make_unique<CDlgUploadMetaDataAdvertising>(arrays);
        EXPECT_TRUE(ShowActive(editor.get()));
    }
    QLineEdit* VideoEdit(int id) const { return qobject_cast<QLineEdit*>(editor->VideoPane()->Control(id)); }
    QComboBox* VideoList(int id) const { return qobject_cast<QComboBox*>(editor->VideoPane()->Control(id)); }
    // displayText keeps the blanks and colons of an input mask, which text() would leave out, so
    // an empty time code can be compared as the user sees it.
    std::string Shown(int id) const { return VideoEdit(id)->displayText().toStdString(); }
    void Click(int button) const { QTest::mouseClick(editor->Button(button), Qt::LeftButton); }

    // Members are destroyed in reverse order: the editor goes before the arrays it works on, and
    // those before the settings they point to.
    AgentSettings settings;
    OrderMetaDataFileArrays arrays;
    std::unique_ptr<CDlgUploadMetaDataAdvertising> editor;
};

// Events are processed at once so that whatever the focus change queued has run before the test
// looks at the fields.
void Focus(QWidget* control)
{
    control->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
}

// With TimecodesSet already true the editor shows these values instead of computing its own. They
// fit together: start 01:00:10:05 plus 30 seconds is 01:00:40:05.
OrderFileMetaData SpotWithTimecodes(const std::string& isci)
{
    OrderFileMetaData spot = OrderVideoSpot(isci);
    spot.TimecodesSet = true;
    spot.LengthOfMessage = "00:00:30:00";
    spot.EndOfMessage = "01:00:40:05";
    return spot;
}

}  // namespace

// Return leads from the ad ID to the brand, but Escape leads from the brand to the spot title, not
// back to the ad ID.
TEST(OrderEditorWindow, EnterAndEscapeInTheVideoPaneMoveTheFocus)
{
    OrderEditorWindow window({OrderVideoSpot("ABC1")}, 0);
    QLineEdit* adId = window.VideoEdit(V::kAdId);
    Focus(adId);
    QTest::keyClick(adId, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), window.editor->VideoPane()->Control(V::kBrand));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), window.editor->VideoPane()->Control(V::kSpotTitle));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    // By default a QDialog closes on Escape and may accept on Enter, so the pane has to take these
    // keys itself. Visibility is the stronger check, as result() is not Accepted before a dialog
    // has finished either.
    EXPECT_TRUE(window.editor->isVisible());
    EXPECT_NE(window.editor->result(), QDialog::Accepted);
}

// Unlike the video pane, Return here confirms the dialog. That only works because OrderFile fills
// the ad ID ("AD6" for "Jingle"); an empty one would fail the audio check and keep the editor
// open.
TEST(OrderEditorWindow, EnterInTheAudioPaneEndsWithOk)
{
    OrderEditorWindow window({OrderFile("15", "Jingle")}, 0);
    QWidget* brand = window.editor->AudioPane()->Control(OrderAudioPaneRules::kBrand);
    Focus(brand);
    QTest::keyClicks(brand, "Cola");
    QTest::keyClick(brand, Qt::Key_Return);
    EXPECT_FALSE(window.editor->isVisible());
    EXPECT_EQ(window.editor->result(), QDialog::Accepted);
    EXPECT_EQ(window.arrays[0].Brand, "Cola");
}

TEST(OrderEditorWindow, ShowingAPaneLeavesTheFocus)
{
    OrderEditorWindow window({OrderVideoSpot("ABC1"), OrderFile("13", "Poster")}, 0);
    QWidget* brand = window.editor->VideoPane()->Control(V::kBrand);
    Focus(brand);
    // Tabs run audio, video, image, document, so index 2 is the image pane.
    window.editor->Tabs()->setCurrentIndex(2);
    EXPECT_TRUE(window.editor->ImagePane()->isVisible());
    EXPECT_FALSE(window.editor->ImagePane()->isAncestorOf(QApplication::focusWidget()));
}

// 300 seconds are 00:05:00:00, and 01:00:10:05 plus that is 01:05:10:05. Setting the index in code
// also emits the combo box's change signal, so the recalculation runs as it would for a user's
// pick.
TEST(OrderEditorWindow, ClipDurationSetsLengthAndEnd)
{
    OrderEditorWindow window({SpotWithTimecodes("ABC1")}, 0);
    window.VideoList(V::kClipDuration)->setCurrentIndex(6);  // "300"
    EXPECT_EQ(window.Shown(V::kLengthOfMessage), "00:05:00:00");
    EXPECT_EQ(window.Shown(V::kEndOfMessage), "01:05:10:05");
    window.Click(MetaDataEditorFrame::kOk);
    EXPECT_EQ(window.arrays[0].Length, "300");
    EXPECT_EQ(window.arrays[0].EndOfMessage, "01:05:10:05");
}

// The two starts differ, so the field shows the placeholder. Focus swaps it for an empty mask to
// type in, and leaving it untouched brings the placeholder back. OK must then leave both files
// with their own start and ad ID rather than store the placeholder.
TEST(OrderEditorWindow, MergedStartEmptiesForTypingAndComesBack)
{
    OrderFileMetaData second = SpotWithTimecodes("ABC2");
    second.StartOfMessage = "02:00:00:00";
    OrderEditorWindow window({SpotWithTimecodes("ABC1"), second}, -1);
    QLineEdit* start = window.VideoEdit(V::kStartOfMessage);
    EXPECT_EQ(window.Shown(V::kStartOfMessage), kMultiValues);
    EXPECT_EQ(window.Shown(V::kAdId), kMultiValues);
    Focus(start);
    EXPECT_EQ(window.Shown(V::kStartOfMessage), "  :  :  :  ");
    Focus(window.VideoEdit(V::kBrand));
    EXPECT_EQ(window.Shown(V::kStartOfMessage), kMultiValues);
    window.Click(MetaDataEditorFrame::kOk);
    EXPECT_EQ(window.editor->result(), QDialog::Accepted);
    EXPECT_EQ(window.arrays[0].StartOfMessage, "01:00:10:05");
    EXPECT_EQ(window.arrays[1].StartOfMessage, "02:00:00:00");
    EXPECT_EQ(window.arrays[0].AdId, "ABC1");
    EXPECT_EQ(window.arrays[1].AdId, "ABC2");
}

// With a single file there is no merged value to return to, so the emptied field keeps its blanks,
// and OK stores them with the colons, not as an empty string.
TEST(OrderEditorWindow, OneFileEmptiedEndStaysBlank)
{
    OrderEditorWindow window({SpotWithTimecodes("ABC1")}, 0);
    QLineEdit* end = window.VideoEdit(V::kEndOfMessage);
    Focus(end);
    end->selectAll();
    QTest::keyClick(end, Qt::Key_Delete);
    Focus(window.VideoEdit(V::kBrand));
    EXPECT_EQ(window.Shown(V::kEndOfMessage), "  :  :  :  ");
    window.Click(MetaDataEditorFrame::kOk);
    EXPECT_EQ(window.editor->result(), QDialog::Accepted);
    EXPECT_EQ(window.arrays[0].EndOfMessage, "  :  :  :  ");
}

TEST(OrderEditorWindow, CancelStoresNothing)
{
    OrderEditorWindow window({SpotWithTimecodes("ABC1")}, 0);
    // The text changes in the widget only; the arrays must still hold the "Brand" that
    // OrderVideoSpot set.
    window.VideoEdit(V::kBrand)->setText("Changed");
    window.Click(MetaDataEditorFrame::kCancel);
    EXPECT_FALSE(window.editor->isVisible());
    EXPECT_NE(window.editor->result(), QDialog::Accepted);
    EXPECT_EQ(window.arrays[0].Brand, "Brand");
}

TEST(OrderEditorWindow, PicturesOfTheFourPanes)
{
    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    // Creates missing parent folders too and succeeds if the folder is already there; without it
    // the saves below would fail.
    QDir().mkpath(folder);
    OrderFileMetaData audio = OrderFile("15", "Jingle");
    audio.Brand = "Cola";
    audio.Length = "00:30";
    OrderFileMetaData secondSpot = OrderVideoSpot("ABC2");
    secondSpot.StartOfMessage = "02:00:00:00";
    // The two spots differ in start and ad ID but share a brand, so the several-files picture
    // shows merged and common values side by side.
    const std::vector<OrderFileMetaData> files = {audio, OrderVideoSpot("ABC1"), secondSpot, OrderFile("13", "Poster"),
                                                  OrderFile("14", "Rate card")};
    const char* const kinds[] = {"audio", "video", "image", "document"};
    // Two modes by four panes give eight pictures, such as order-editor-several-files-video.png.
    for (const int selected : {0, -1}) {
        OrderEditorWindow window(files, selected);
        for (int kind = 0; kind < 4; ++kind) {
            window.editor->Tabs()->setCurrentIndex(kind);
            // Lets the newly shown pane settle before it is grabbed.
            QApplication::processEvents();
            const QString name = QStringLiteral("order-editor-%1-%2.png")
                                     .arg(selected < 0 ? "several-files" : "one-file")
                                     .arg(kinds[kind]);
            EXPECT_TRUE(window.editor->grab().toImage().save(folder + "/" + name)) << name.toStdString();
        }
    }
}
