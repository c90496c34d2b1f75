// The order page's side of the order editor: which rows are loaded, what
// comes back after OK, and the required values an order upload checks.
#include "upload/files/UploadPageModel.h"
#include "upload/metadata/editor/OrderMetaDataHandOver.h"

#include <gtest/gtest.h>

using namespace plenk;

namespace {

// One row of the order page. The brand may be left out, which suits the cases that are not about
// display names.
struct Spot {
    const char* kind;
    const char* adId;
    const char* spotTitle;
    const char* brand = "";
};

// The display name, path and bit depth are filled as well, so that a write-back which wrongly
// touches them shows up.
UploadPageModel Order(const std::vector<Spot>& spots)
{
    UploadPageModel model(UploadPageKind::Order);
    for (const Spot& spot : spots) {
        const int row = model.AppendRow();
        model.SetText(row, kOrderMetaTypeId, spot.kind);
        model.SetText(row, kOrderAdId, spot.adId);
        model.SetText(row, kOrderSpotTitle, spot.spotTitle);
        model.SetText(row, kOrderBrand, spot.brand);
        model.SetText(row, kOrderDisplayName, "shown " + std::to_string(row));
        model.SetText(row, kOrderBitDepth, "16");
        model.SetText(row, kOrderPath, "/f/" + std::to_string(row));
    }
    return model;
}

}  // namespace

TEST(OrderHandOverTest, RequiredValuesOfAudioAndVideoSpots)
{
    struct Case {
        const char* name;
        std::vector<Spot> spots;
        const char* message;  // nullptr: passes
    };
    // Kinds 15 and 16 need an AD ID of letters and digits and a title; 13 and 14 are not checked,
    // so even "a b" passes there. An empty AD ID gives the ISCI message, not the one for blank
    // values, and the title "Unknown" counts as blank. If both faults occur, the ISCI message wins
    // whichever row comes first.
    const Case cases[] = {
        {"AD ID with a blank", {{"15", "AB 12", "Spring"}}, kInvalidIsciMessage},
        {"AD ID and title", {{"15", "AB12", "Spring"}}, nullptr},
        {"title Unknown", {{"15", "AB12", "Unknown"}}, kBlankRequiredValuesMessage},
        {"video without title", {{"16", "AB12", ""}}, kBlankRequiredValuesMessage},
        {"video without AD ID", {{"16", "", "Spring"}}, kInvalidIsciMessage},
        {"only images and documents", {{"13", "", ""}, {"14", "a b", "unknown"}}, nullptr},
        {"the ISCI message stays", {{"15", "A-1", "Spring"}, {"16", "AB12", ""}}, kInvalidIsciMessage},
        {"and wins over an earlier blank", {{"16", "AB12", ""}, {"15", "A-1", "Spring"}}, kInvalidIsciMessage},
        {"no rows", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> message = MissingOrderValuesMessage(Order(c.spots));
        // The null case has to be split off first, because a std::string must not be built from a
        // null pointer.
        if (c.message)
            EXPECT_EQ(message, std::string(c.message));
        else
            EXPECT_FALSE(message);
    }
}

TEST(OrderHandOverTest, OneSelectedRowLoadsEveryRow)
{
    const UploadPageModel model = Order({{"15", "A1", "a"}, {"16", "A2", "b"}, {"14", "", "c"}});
    OrderMetaDataFileArrays one;
    LoadOrderListFiles(model, {1}, one);
    EXPECT_TRUE(one.OneFileMode);
    EXPECT_EQ(one.SelectedRow, 1);
    EXPECT_EQ(one.FileCount, 3);
    // The page has one audio, one video and one document row and no image, so these three counts
    // cover it.
    EXPECT_EQ(one.AudioCount + one.VideoCount + one.DocumentCount, 3);

    OrderMetaDataFileArrays two;
    // The rows come back in list order, not in the order of selection. ListRow keeps the page row,
    // here 2 for array position 1, so that edited values can find their way back.
    LoadOrderListFiles(model, {2, 0}, two);
    EXPECT_FALSE(two.OneFileMode);
    // This must stop the test on failure, since the next lines index both files.
    ASSERT_EQ(two.FileCount, 2);
    EXPECT_EQ(two[0].ListRow, 0);
    EXPECT_EQ(two[1].ListRow, 2);

    OrderMetaDataFileArrays none;
    LoadOrderListFiles(model, {}, none);
    EXPECT_EQ(none.FileCount, 0);
}

TEST(OrderHandOverTest, AfterOkTheRowsTakeTheEditedValues)
{
    UploadPageModel model = Order({{"16", "A1", "a"}, {"15", "A2", "b"}, {"14", "", "c"}});
    // Gives the audio spot a flag that is set on loading, so the test can see it being cleared as
    // well as set.
    model.SetText(1, kOrderTimecodesSet, "1");
    OrderMetaDataFileArrays arrays;
    // One selected row loads all three, so array positions and page rows are the same in the rest
    // of this test.
    LoadOrderListFiles(model, {0}, arrays);
    ASSERT_TRUE(arrays[1].TimecodesSet);
    // The editor changed the video spot's title and brand and set its time codes,
    // emptied the audio spot's brand and cleared its time codes, retitled the document.
    arrays[0].SpotTitle = "Summer";
    arrays[0].Brand = "Acme";
    arrays[0].TimecodesSet = true;
    arrays[0].StartOfMessage = "00:00:01:00";
    arrays[1].TimecodesSet = false;
    arrays[2].SpotTitle = "Rate card";
    // A brand on a document must not reach its display name, which is expected to be the title
    // alone.
    arrays[2].Brand = "ignored for documents";
    // The write-back reaches the page only through this callback. The lambda holds the model by
    // reference and is used only during the call.
    WriteBackOrderListFiles(arrays, model.RowCount(), [&model](int row, int column, const std::string& text) {
        model.SetText(row, column, text);
    });
    EXPECT_EQ(model.Text(0, kOrderDisplayName), "Summer - Acme");
    EXPECT_EQ(model.Text(0, kOrderTimecodesSet), "1");
    EXPECT_EQ(model.Text(0, kOrderStartOfMessage), "00:00:01:00");
    EXPECT_EQ(model.Text(1, kOrderDisplayName), "shown 1");  // no brand: kept
    EXPECT_EQ(model.Text(1, kOrderTimecodesSet), "0");
    EXPECT_EQ(model.Text(2, kOrderDisplayName), "Rate card");
    // The file's own columns are not the editor's.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model.Text(row, kOrderPath), "/f/" + std::to_string(row));
        EXPECT_EQ(model.Text(row, kOrderBitDepth), "16");
    }
}
