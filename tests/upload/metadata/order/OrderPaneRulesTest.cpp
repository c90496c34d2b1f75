// The order editor's logic without its window: the four panes' shows, checks
// and stores through the editor controller, and the video spot's time codes.
#include "tests/upload/metadata/order/OrderFiles.h"
#include "upload/metadata/AssetValues.h"
#include "upload/metadata/editor/MetaDataEditorController.h"
#include "upload/metadata/editor/MetaDataText.h"
#include "upload/metadata/order/OrderPaneRules.h"
#include "upload/metadata/order/OrderTimecodes.h"

#include <gtest/gtest.h>
#include <memory>

using namespace plenk;
using namespace plenk::test;

namespace {

using V = OrderVideoPaneRules;

// The order editor's logic; the error boxes it would show are kept.
class OrderEditor final : public MetaDataEditorView {
public:
    // The controller gets pointers to the four panes, in the order audio, video, image, document.
    // The qualifier and the view are set before LoadPanes, because loading shows the first file
    // and may compute its time codes.
    explicit OrderEditor(OrderMetaDataFileArrays& arrays, int lengthQualifier = 1)
        : audio(arrays),
          video(arrays),
          image(arrays),
          document(arrays),
          controller(arrays, {&audio, &video, &image, &document})
    {
        video.SetLengthQualifier(lengthQualifier);
        controller.SetView(this);
        controller.LoadPanes();
    }
    // Translates a control ID into its position in the pane's values. The reference goes both
    // ways: tests read from it what the pane shows and write to it what a user would type. The
    // cast is unchecked and relies on the controller holding the order panes passed in above.
    FieldState& Field(MetaKind kind, int id)
    {
        return controller.Values(kind).at(static_cast<OrderPane&>(controller.Rules(kind)).IndexOf(id));
    }
    FieldState& Video(int id) { return Field(MetaKind::Video, id); }

    void PresentPane(MetaKind, const PaneValues&) override {}
    // Nothing to collect: tests write straight into the controller's values, which are what gets
    // checked and stored.
    void CollectPane(MetaKind, PaneValues&) override {}
    void ShowPane(MetaKind) override {}
    void SetNavigation(bool, bool) override {}
    // Boxes pile up in order, so back() is the latest one and the size tells how many were shown.
    void ShowErrors(const std::string& text) override { boxes.push_back(text); }

    // The panes must stay declared above the controller: it is built from their addresses, and
    // this order also destroys it first.
    OrderAudioPaneRules audio;
    OrderVideoPaneRules video;
    OrderImagePaneRules image;
    OrderDocumentPaneRules document;
    MetaDataEditorController controller;
    std::vector<std::string> boxes;
};

}  // namespace

// The length in seconds becomes a time code and is added to the start, with carries: 00:59:45:12
// plus 30 seconds is 01:00:15:12. An empty start counts as zero, so 15 seconds end at 00:00:15:00.
TEST(OrderPaneRules, FirstShowComputesTimecodesOnce)
{
    struct Row {
        const char* start;
        const char* length;
        int qualifier;
        const char* lom;
        const char* eom;
    };
    const Row rows[] = {
        {"01:00:10:05", "30", 1, "00:00:30:00", "01:00:40:05"},
        {"00:59:45:12", "30", 1, "00:00:30:00", "01:00:15:12"},
        {"", "15", 1, "00:00:15:00", "00:00:15:00"},
        {"00:00:00:00", "120", 1, "00:02:00:00", "00:02:00:00"},
        {"01:00:10:05", "300", 1, "00:05:00:00", "01:05:10:05"},
        {"01:00:10:05", "30", 0, "00:00:09:00", "01:00:19:05"},  // qualifier 0: as stored
    };
    for (const Row& row : rows) {
        OrderMetaDataFileArrays arrays;
        OrderFileMetaData spot = OrderVideoSpot("ABC1");
        spot.StartOfMessage = row.start;
        spot.Length = row.length;
        // Stored as 9 seconds on purpose, which matches none of the clip lengths, so a computed
        // value can be told from one left alone.
        spot.LengthOfMessage = "00:00:09:00";
        spot.EndOfMessage = "01:00:19:05";
        LoadOrderFiles(arrays, {spot}, 0);
        OrderEditor editor(arrays, row.qualifier);
        EXPECT_EQ(editor.Video(V::kLengthOfMessage).text, row.lom) << row.start << " " << row.length;
        EXPECT_EQ(editor.Video(V::kEndOfMessage).text, row.eom) << row.start << " " << row.length;
        EXPECT_TRUE(arrays[0].TimecodesSet);  // whether or not the qualifier let it compute
    }
}

// Moving on stores the first spot and sets up the second. Coming back must not compute again,
// which would replace the typed end with 01:00:40:05; TimecodesSet is what prevents it.
TEST(OrderPaneRules, ShowingASpotAgainKeepsTheTypedEnd)
{
    OrderMetaDataFileArrays arrays;
    LoadOrderFiles(arrays, {OrderVideoSpot("ABC1"), OrderVideoSpot("ABC2")}, 0);
    OrderEditor editor(arrays);
    EXPECT_TRUE(arrays[0].TimecodesSet);
    EXPECT_FALSE(arrays[1].TimecodesSet);  // not shown yet
    editor.Video(V::kEndOfMessage).text = "01:00:59:00";
    ASSERT_TRUE(editor.controller.OnNextItem());
    EXPECT_TRUE(arrays[1].TimecodesSet);
    ASSERT_TRUE(editor.controller.OnPreviousItem());
    EXPECT_EQ(editor.Video(V::kEndOfMessage).text, "01:00:59:00");
    EXPECT_EQ(arrays[0].EndOfMessage, "01:00:59:00");
}

TEST(OrderPaneRules, ClipDurationChangeFollowsTheQualifier)
{
    for (const int qualifier : {0, 1}) {
        OrderMetaDataFileArrays arrays;
        OrderFileMetaData spot = OrderVideoSpot("ABC1");
        spot.TimecodesSet = true;  // no automatic set-up
        spot.LengthOfMessage = "00:00:30:00";
        spot.EndOfMessage = "01:00:40:05";
        LoadOrderFiles(arrays, {spot}, 0);
        OrderEditor editor(arrays, qualifier);
        // Select only changes the field. The handler is called by hand on the next line, since
        // there is no window here to do it.
        editor.Video(V::kClipDuration).Select(5);  // "120"
        editor.video.OnClipDurationChange(editor.controller.Values(MetaKind::Video));
        // 120 seconds are 00:02:00:00, which moves the end from 01:00:40:05 to 01:02:10:05. With
        // qualifier 0 neither field changes.
        EXPECT_EQ(editor.Video(V::kLengthOfMessage).text, qualifier ? "00:02:00:00" : "00:00:30:00");
        EXPECT_EQ(editor.Video(V::kEndOfMessage).text, qualifier ? "01:02:10:05" : "01:00:40:05");
    }
}

// A failed check keeps the editor on the same file and shows one box holding all lines, not one
// box per line. Once the fields are corrected the move succeeds, and OK then checks the document
// pane in the same way.
TEST(OrderPaneRules, CheckLinesReachTheBoxUnderTheHeading)
{
    OrderMetaDataFileArrays arrays;
    OrderFileMetaData audio = OrderFile("15", "Jingle");
    audio.AdId = "";
    audio.OrderNumber = "12-3";
    LoadOrderFiles(arrays, {audio, OrderFile("14", "Rate card")}, 0);
    OrderEditor editor(arrays);
    EXPECT_FALSE(editor.controller.OnNextItem());
    ASSERT_EQ(editor.boxes.size(), 1u);
    EXPECT_EQ(editor.boxes[0],
              std::string(kErrorsHeading) + "- Audio ISCI is Required.\n- Audio Order Number is invalid.\n");
    EXPECT_EQ(editor.controller.CurrentFile(), 0);
    editor.Field(MetaKind::Audio, OrderAudioPaneRules::kAdId).text = "ISCI1";
    editor.Field(MetaKind::Audio, OrderAudioPaneRules::kOrderNumber).text = "123";
    ASSERT_TRUE(editor.controller.OnNextItem());
    // Blanks alone do not make a title for a document.
    editor.Field(MetaKind::Document, OrderDocumentPaneRules::kTitle).text = "  ";
    EXPECT_FALSE(editor.controller.OnOK());
    EXPECT_EQ(editor.boxes.back(), std::string(kErrorsHeading) + "- Document Title is Required.\n");
}

TEST(OrderPaneRules, OneFileVideoSpotWithBlankTimecodes)
{
    OrderMetaDataFileArrays arrays;
    OrderFileMetaData spot = OrderVideoSpot("ABC1");
    // Stops the load from computing time codes, so the end stays empty as well. The expected box
    // has no line for it: only start and length are checked.
    spot.TimecodesSet = true;
    LoadOrderFiles(arrays, {spot}, 0);
    OrderEditor editor(arrays);
    editor.Video(V::kStartOfMessage).text = kBlankTimecode;
    editor.Video(V::kLengthOfMessage).text = kBlankTimecode;
    EXPECT_FALSE(editor.controller.OnOK());
    // In one-file mode a blank length is called invalid, not required; the several-files test
    // below expects the other wording.
    EXPECT_EQ(editor.boxes.back(),
              std::string(kErrorsHeading) + "- Video SOM is required.\n- Video Length Of Message is invalid.\n");
    EXPECT_EQ(arrays[0].StartOfMessage, "01:00:10:05");  // nothing stored
}

// Fields on which the spots disagree show the placeholder, and OK must write none of those back. A
// field the user types into goes to both spots, and the audio file is merged apart from them.
TEST(OrderPaneRules, MergedSpotsKeepTheirOwnValues)
{
    OrderMetaDataFileArrays arrays;
    OrderFileMetaData first = OrderVideoSpot("ISCI0001");
    OrderFileMetaData second = OrderVideoSpot("ISCI0002");
    second.ClosedCaption = "Yes";
    second.Length = "15";
    second.StartOfMessage = "02:00:00:00";
    OrderFileMetaData audio = OrderFile("15", "Jingle");
    audio.AdId = "AUDIO1";
    LoadOrderFiles(arrays, {first, second, audio}, -1);
    OrderEditor editor(arrays);

    EXPECT_EQ(editor.Video(V::kAdId).text, kMultiValues);
    // Ad ID and clip duration are locked while merged, so one value cannot be typed over several
    // spots.
    EXPECT_FALSE(editor.Video(V::kAdId).enabled);
    EXPECT_EQ(editor.Video(V::kClosedCaption).text, kMultiValues);
    EXPECT_EQ(editor.Video(V::kClipDuration).text, kMultiValues);
    EXPECT_FALSE(editor.Video(V::kClipDuration).enabled);
    EXPECT_EQ(editor.Video(V::kStartOfMessage).text, kMultiValues);
    // The mask is removed along with the merge, since a digit mask could not display the
    // placeholder.
    EXPECT_EQ(editor.Video(V::kStartOfMessage).mask, "");
    EXPECT_EQ(editor.Video(V::kFrameRate).text, "29.97");
    EXPECT_EQ(editor.Field(MetaKind::Audio, OrderAudioPaneRules::kAdId).text, "AUDIO1");  // only its kind
    // Every loaded file got its time codes from its own Length and Start.
    EXPECT_EQ(arrays[1].EndOfMessage, "02:00:15:00");
    // The audio file is flagged too, although only video spots show time codes.
    for (int file = 0; file < 3; ++file) EXPECT_TRUE(arrays[file].TimecodesSet) << file;

    editor.Video(V::kBrand).text = "New brand";
    // The guard matters because back() on an empty vector is undefined, and OK could fail without
    // showing a box.
    ASSERT_TRUE(editor.controller.OnOK()) << (editor.boxes.empty() ? "" : editor.boxes.back());
    EXPECT_EQ(arrays[0].AdId, "ISCI0001");
    EXPECT_EQ(arrays[1].AdId, "ISCI0002");
    EXPECT_EQ(arrays[0].ClosedCaption, "No");
    EXPECT_EQ(arrays[1].ClosedCaption, "Yes");
    EXPECT_EQ(arrays[1].StartOfMessage, "02:00:00:00");
    EXPECT_EQ(arrays[0].Brand, "New brand");
    EXPECT_EQ(arrays[1].Brand, "New brand");
    EXPECT_EQ(arrays[2].AdId, "AUDIO1");
}

TEST(OrderPaneRules, SeveralFilesBlankTimecodesAreRequired)
{
    OrderMetaDataFileArrays arrays;
    // Both spots share the same time codes, so the fields hold real values before they are
    // blanked, not the placeholder.
    LoadOrderFiles(arrays, {OrderVideoSpot("A1"), OrderVideoSpot("A2")}, -1);
    OrderEditor editor(arrays);
    editor.Video(V::kStartOfMessage).text = kBlankTimecode;
    editor.Video(V::kLengthOfMessage).text = kBlankTimecode;
    EXPECT_FALSE(editor.controller.OnOK());
    EXPECT_EQ(editor.boxes.back(),
              std::string(kErrorsHeading) + "- Video SOM is required.\n- Video Length Of Message is required.\n");
}

// "25.00" selects the list entry "25", but an untouched field must not rewrite the file: OK keeps
// the spelling that was stored.
TEST(OrderPaneRules, FrameRateWrittenOtherwiseSelectsItsEntryAndIsKept)
{
    OrderMetaDataFileArrays arrays;
    OrderFileMetaData spot = OrderVideoSpot("ABC1");
    spot.FrameRate = "25.00";
    LoadOrderFiles(arrays, {spot}, 0);
    OrderEditor editor(arrays);
    EXPECT_EQ(editor.Video(V::kFrameRate).text, "25");
    ASSERT_TRUE(editor.controller.OnOK());
    EXPECT_EQ(arrays[0].FrameRate, "25.00");
}

TEST(OrderPaneRules, ImagesAndDocumentsCarryTheirTitleAsSpotTitle)
{
    OrderMetaDataFileArrays arrays;
    LoadOrderFiles(arrays, {OrderFile("13", "Poster"), OrderFile("13", "Banner")}, 0);
    OrderEditor editor(arrays);
    EXPECT_FALSE(editor.Field(MetaKind::Image, OrderImagePaneRules::kArtist).visible);
    // One typed title must land in both Title and SpotTitle when the file is stored.
    editor.Field(MetaKind::Image, OrderImagePaneRules::kTitle).text = "Poster B";
    ASSERT_TRUE(editor.controller.OnNextItem());
    EXPECT_EQ(arrays[0].Title, "Poster B");
    EXPECT_EQ(arrays[0].SpotTitle, "Poster B");
    ASSERT_TRUE(editor.controller.OnPreviousItem());
    EXPECT_EQ(editor.Field(MetaKind::Image, OrderImagePaneRules::kTitle).text, "Poster B");

    OrderMetaDataFileArrays documents;
    OrderFileMetaData first = OrderFile("14", "Rate card");
    // Starts out different from the title, to show that OK replaces it even when the merged title
    // was never edited. Each document gets its own title, never the placeholder.
    first.SpotTitle = "old";
    LoadOrderFiles(documents, {first, OrderFile("14", "Script")}, -1);
    OrderEditor several(documents);
    EXPECT_EQ(several.Field(MetaKind::Document, OrderDocumentPaneRules::kTitle).text, kMultiValues);
    ASSERT_TRUE(several.controller.OnOK());
    EXPECT_EQ(documents[0].Title, "Rate card");
    EXPECT_EQ(documents[0].SpotTitle, "Rate card");
    EXPECT_EQ(documents[1].SpotTitle, "Script");
}

// Type 1 is not one of the order kinds, so the file belongs to no pane: the audio tab counts zero,
// OK has nothing to check, and the file keeps its values without being flagged.
TEST(OrderPaneRules, ReleaseKindsAreNeitherCountedNorStored)
{
    OrderMetaDataFileArrays arrays;
    OrderFileMetaData release = OrderFile("1", "Song");
    LoadOrderFiles(arrays, {release}, 0);
    OrderEditor editor(arrays);
    EXPECT_EQ(editor.controller.TabCaption(MetaKind::Audio), "Audio (0)");
    ASSERT_TRUE(editor.controller.OnOK());
    EXPECT_EQ(arrays[0].SpotTitle, "Song");
    EXPECT_FALSE(arrays[0].TimecodesSet);
}

// In these three calls the result is true when the event changed the field and false when it left
// it alone.
TEST(OrderPaneRules, MergedTimecodeFocusEvents)
{
    OrderMetaDataFileArrays arrays;
    OrderFileMetaData second = OrderVideoSpot("A2");
    second.StartOfMessage = "02:00:00:00";
    LoadOrderFiles(arrays, {OrderVideoSpot("A1"), second}, -1);
    OrderEditor editor(arrays);
    PaneValues& values = editor.controller.Values(MetaKind::Video);
    // Start: the files disagree; clicking in empties it, leaving it blank shows the merge again.
    EXPECT_TRUE(editor.video.OnTimecodeSetFocus(V::kStartOfMessage, values));
    // Here the text is truly empty; the blanks and colons appear only once a masked widget
    // displays it.
    EXPECT_EQ(editor.Video(V::kStartOfMessage).text, "");
    EXPECT_EQ(editor.Video(V::kStartOfMessage).mask, "##:##:##:##");
    editor.Video(V::kStartOfMessage).text = kBlankTimecode;  // as the masked field reads
    EXPECT_TRUE(editor.video.OnTimecodeKillFocus(V::kStartOfMessage, values));
    EXPECT_EQ(editor.Video(V::kStartOfMessage).text, kMultiValues);
    // Length: the files agree; emptied, it stays an empty time code.
    editor.Video(V::kLengthOfMessage).text = kBlankTimecode;
    // Both spots are 30 seconds long, so there is no merge to restore and the blank is taken as
    // the user's own entry.
    EXPECT_FALSE(editor.video.OnTimecodeKillFocus(V::kLengthOfMessage, values));
    EXPECT_EQ(editor.Video(V::kLengthOfMessage).text, kBlankTimecode);
}

// An End of Message emptied in one-file mode stays blank, is stored blank and
// reaches the service's XML as a zero time code, never as "(MultiValues)".
TEST(OrderPaneRules, EmptiedEndOfMessageIsNeverStoredAsMultiValues)
{
    OrderMetaDataFileArrays arrays;
    LoadOrderFiles(arrays, {OrderVideoSpot("ABC1")}, 0);
    OrderEditor editor(arrays);
    PaneValues& values = editor.controller.Values(MetaKind::Video);
    // Loading had computed 01:00:40:05 here, so blanking is a real edit that has to survive both
    // losing the focus and OK.
    editor.Video(V::kEndOfMessage).text = kBlankTimecode;
    EXPECT_FALSE(editor.video.OnTimecodeKillFocus(V::kEndOfMessage, values));
    EXPECT_EQ(editor.Video(V::kEndOfMessage).text, kBlankTimecode);
    ASSERT_TRUE(editor.controller.OnOK());
    EXPECT_EQ(arrays[0].EndOfMessage, kBlankTimecode);

    // The fields are copied over by hand to follow the value into the XML. The duration comes from
    // the time-code length, not from the clip length in seconds.
    auto transfer = std::make_unique<TransferFileArrays>();
    transfer->FileMetaTypeIds[0] = arrays[0].MetaTypeID;
    transfer->FileSOMs[0] = arrays[0].StartOfMessage;
    transfer->FileEOMs[0] = arrays[0].EndOfMessage;
    transfer->FileDurations[0] = arrays[0].LengthOfMessage;
    transfer->FileISCIs[0] = arrays[0].AdId;
    const std::string xml = BuildAdVideoAssetXml(*transfer, 0, "guid");
    EXPECT_EQ(xml.find("(MultiValues)"), std::string::npos) << xml;
    // The stored blanks and colons must come out as zeros in the element.
    EXPECT_NE(xml.find("<eom>00:00:00:00</eom>"), std::string::npos) << xml;
}

TEST(OrderPaneRules, OddStoredValuesLoadAndAreKeptAsTyped)
{
    OrderMetaDataFileArrays arrays;
    OrderFileMetaData spot = OrderVideoSpot("ABC1");
    spot.StartOfMessage = "1:5";  // partly typed: hours 1, the rest frames
    spot.ClosedCaption = "Maybe";
    LoadOrderFiles(arrays, {spot}, 0);
    OrderEditor editor(arrays);
    // "Maybe" matches no list entry, so nothing is selected.
    EXPECT_EQ(editor.Video(V::kClosedCaption).selected, -1);
    EXPECT_EQ(editor.Video(V::kClosedCaption).text, "");
    // "1:5" is read as 01:00:00:05, and 30 seconds more make 01:00:30:05.
    EXPECT_EQ(editor.Video(V::kEndOfMessage).text, "01:00:30:05");
    ASSERT_TRUE(editor.controller.OnOK());
    // The start was read only for the calculation; the text itself goes back as it was, not in the
    // full form.
    EXPECT_EQ(arrays[0].StartOfMessage, "1:5");
    EXPECT_EQ(arrays[0].ClosedCaption, "");  // the list showed no entry
}
