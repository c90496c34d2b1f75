// The order panes' checks: which lines each pane's fields give, in order.
#include "upload/metadata/order/OrderMetaDataChecks.h"

#include <gtest/gtest.h>

using namespace plenk;

namespace {

// The mode matters twice: it decides whether the merged placeholder is accepted, and for video
// also the order and wording of the lines.
constexpr auto One = OrderApplyMode::OneFile;
constexpr auto Several = OrderApplyMode::SeveralFiles;
constexpr char kSom[] = "01:00:10:05";
// What a masked time-code field reads when nothing is typed: blanks between colons, not an empty
// string.
constexpr char kBlank[] = "  :  :  :  ";

// A set of values that gives no lines in either mode. The initialisers are positional, so they
// must follow the order of the struct's fields.
OrderVideoCheckFields GoodVideo() { return {"Spot", "ABCD1234", "42", "T1", kSom, "00:00:30:00", "29.97"}; }

}  // namespace

// An empty ISCI gives "Required" while a malformed one gives an "ISRC is invalid" line; an empty
// order number passes. The placeholder is accepted for several files only, in any of the two
// spellings tried here.
TEST(OrderMetaDataChecks, AudioLines)
{
    struct Row {
        OrderAudioCheckFields fields;
        OrderApplyMode mode;
        const char* lines;
    };
    const Row rows[] = {
        {{"Spot", "", "12-3"}, One, "- Audio ISCI is Required.\n- Audio Order Number is invalid.\n"},
        {{"Spot", "AB-12", "123"}, One, "- Audio ISRC is invalid.\n"},
        {{"   ", "AB12", ""}, One, ""},  // only an empty Spot Title fails
        {{"", "AB12", "1"}, One, "- Audio Title is Required.\n"},
        {{"Spot", "(MultiValues)", "(multivalues)"}, Several, ""},
        {{"Spot", "(MultiValues)", "1"}, One, "- Audio ISRC is invalid.\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(OrderAudioCheckLines(row.fields, row.mode), row.lines) << row.fields.adId;
}

// With every field bad, one file lists SOM, length and frame rate before order and telecast
// numbers, and several files list them after. A blank length is "invalid" for one file but
// "required" for several.
TEST(OrderMetaDataChecks, VideoLinesByMode)
{
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        void (*change)(OrderVideoCheckFields&);
        const char* oneFile;
        const char* severalFiles;
    };
    const Row rows[] = {
        {"all good", [](OrderVideoCheckFields&) {}, "", ""},
        {"blank SOM and LOM", [](OrderVideoCheckFields& f) { f.startOfMessage = f.lengthOfMessage = kBlank; },
         "- Video SOM is required.\n- Video Length Of Message is invalid.\n",
         "- Video SOM is required.\n- Video Length Of Message is required.\n"},
        {"SOM last digit blank", [](OrderVideoCheckFields& f) { f.startOfMessage = "01:00:10:0 "; },
         "- Video SOM is invalid.\n", "- Video SOM is invalid.\n"},
        {"every field bad",
         [](OrderVideoCheckFields& f) { f = {"", "", "4-2", "T 1", "01:00:10:0 ", "00:00:3 :00", ""}; },
         "- Video Title is required.\n- Video ISCI is required.\n- Video SOM is invalid.\n"
         "- Video Length Of Message is invalid.\n- Video Frame Rate is invalid.\n"
         "- Video Order Number is invalid.\n- Video Telecast Number is invalid.\n",
         "- Video Title is required.\n- Video ISCI is required.\n- Video Order Number is invalid.\n"
         "- Video Telecast Number is invalid.\n- Video SOM is invalid.\n- Video Length Of Message is invalid.\n"
         "- Video Frame Rate is invalid.\n"},
        {"hyphenated ISCI", [](OrderVideoCheckFields& f) { f.adId = "AB-1"; }, "- Video ISCI is invalid.\n",
         "- Video ISCI is invalid.\n"},
        {"merged values",
         [](OrderVideoCheckFields& f) {
             // For several files the placeholder means "leave the files as they are" and passes.
             // For one file it is checked like typed text and fails in all five fields.
             f.adId = f.orderNumber = f.telecastNumber = f.startOfMessage = f.lengthOfMessage = "(MultiValues)";
         },
         "- Video ISCI is invalid.\n- Video SOM is invalid.\n- Video Length Of Message is invalid.\n"
         "- Video Order Number is invalid.\n- Video Telecast Number is invalid.\n",
         ""},
    };
    for (const Row& row : rows) {
        // Rebuilt for each row, so one row's change cannot leak into the next.
        OrderVideoCheckFields fields = GoodVideo();
        row.change(fields);
        EXPECT_EQ(OrderVideoCheckLines(fields, One), row.oneFile) << row.name;
        EXPECT_EQ(OrderVideoCheckLines(fields, Several), row.severalFiles) << row.name;
    }
}

TEST(OrderMetaDataChecks, ImageAndDocumentTitles)
{
    // The image result depends on the exact number of blanks: three give the line, four give none.
    // For a document a single blank already counts as no title.
    EXPECT_EQ(OrderImageCheckLines("   "), "- Image Title is Required.\n");
    EXPECT_EQ(OrderImageCheckLines("    "), "");
    EXPECT_EQ(OrderDocumentCheckLines(""), "- Document Title is Required.\n");
    EXPECT_EQ(OrderDocumentCheckLines(" "), "- Document Title is Required.\n");
    EXPECT_EQ(OrderDocumentCheckLines("Rate card"), "");
}
