/*
 * Checks the conversion between list rows of text and the metadata structures, and the arrays that
 * hold those structures for an editor. Rows are loaded and then written back through a callback
 * that records each column in a map, which shows both the text written and the columns left alone.
 * The other tests cover the kind counts, the limit on files and the small text predicates.
 */
#include "tests/upload/metadata/editor/ReleaseFiles.h"
#include "upload/files/FileRecordColumns.h"
#include "upload/metadata/editor/MetaDataColumns.h"
#include "upload/metadata/editor/MetaDataText.h"

#include <gtest/gtest.h>
#include <map>

using namespace plenk;
using namespace plenk::test;

TEST(MetaDataArraysTest, ColumnNumbersReadAsLeadingIntegers)
{
    // Leading blanks are skipped, reading stops at the first character that is no digit, and text
    // without a leading number gives 0. A number too large for an int is clamped, so 99999999999
    // becomes 2147483647.
    const std::pair<const char*, int> cases[] = {
        {"05", 5}, {"12 KB", 12}, {"abc", 0}, {"", 0}, {" 7", 7}, {"-3", -3}, {"99999999999", 2147483647}};
    for (const auto& [text, number] : cases) EXPECT_EQ(LeadingInteger(text), number) << text;
}

TEST(MetaDataArraysTest, ReleaseRowComesBackWithFormatUpperCasedAndNumbersReRead)
{
    std::vector<std::string> row(kUploadListColumnCount);
    row[kUploadFormat] = "wav";
    row[kUploadTrackNumber] = "05";
    // There is no leading number here, so the disc number loads as 0 and is written back as "0";
    // the typed text is not kept.
    row[kUploadDiscNumber] = "side A";
    row[kUploadTitle] = "Song";
    row[kUploadReserved40] = "carried";
    row[kUploadVideoDefinition] = "1";
    row[kUploadMetaTypeId] = "1";
    row[kUploadDisplayCopy] = "never read";
    const ReleaseFileMetaData file = LoadReleaseRow(row);
    EXPECT_EQ(file.TrackNumber, 5);
    EXPECT_EQ(file.DiscNumber, 0);

    std::map<int, std::string> written;
    WriteBackReleaseRow(file, [&](int column, const std::string& text) { written[column] = text; });
    EXPECT_EQ(written.at(kUploadFormat), "WAV");
    EXPECT_EQ(written.at(kUploadTrackNumber), "5");
    EXPECT_EQ(written.at(kUploadDiscNumber), "0");
    EXPECT_EQ(written.at(kUploadTitle), "Song");
    EXPECT_EQ(written.at(kUploadReserved40), "carried");
    EXPECT_EQ(written.at(kUploadVideoDefinition), "1");
    // Columns no array carries are not written.
    for (int column : {0, 1, 3, 4, 5, 6, 7, 8, 9, 16, 17, 22, 38, 65, 66})
        EXPECT_EQ(written.count(column), 0u) << column;
    // The loop above names 15 columns, which leaves 57 to be written. Together the two checks fix
    // the written set, so mapping one more column makes them fail.
    EXPECT_EQ(written.size(), 72u - 15u);
}

TEST(MetaDataArraysTest, OrderTimecodesFlagReadsFromItsColumn)
{
    // "2" counts as set but comes back as "1", because the structure holds only a bool.
    const std::pair<const char*, bool> cases[] = {{"", false}, {"0", false}, {"1", true}, {"2", true}};
    for (const auto& [text, set] : cases) {
        std::vector<std::string> row(kOrderListColumnCount);
        row[kOrderTimecodesSet] = text;
        row[kOrderSpotTitle] = "Spot";
        const OrderFileMetaData file = LoadOrderRow(row);
        EXPECT_EQ(file.TimecodesSet, set) << text;
        std::map<int, std::string> written;
        WriteBackOrderRow(file, [&](int column, const std::string& value) { written[column] = value; });
        EXPECT_EQ(written.at(kOrderTimecodesSet), set ? "1" : "0");
        EXPECT_EQ(written.at(kOrderSpotTitle), "Spot");
    }
}

TEST(MetaDataArraysTest, CountMetaTypesCountsKnownKindsAndAddsUp)
{
    MetaDataFileArrays arrays;
    for (MetaKind kind : {MetaKind::Audio, MetaKind::Audio, MetaKind::Video, MetaKind::Image, MetaKind::Document})
        AddFile(arrays, ReleaseFile(kind, "t"));
    ReleaseFileMetaData unknown;
    unknown.MetaTypeID = "15";  // an order kind in a release editor
    AddFile(arrays, unknown);
    arrays.CountMetaTypes();
    EXPECT_EQ(arrays.AudioCount, 2);
    EXPECT_EQ(arrays.VideoCount, 1);
    EXPECT_EQ(arrays.ImageCount, 1);
    EXPECT_EQ(arrays.DocumentCount, 1);
    // The file of kind 15 stays in the arrays at index 5 but belongs to no release kind, so none
    // of the four counts includes it.
    EXPECT_EQ(arrays.KindOf(5), MetaKind::None);
    arrays.CountMetaTypes();  // not reset: called once per editor
    EXPECT_EQ(arrays.AudioCount, 4);

    OrderMetaDataFileArrays order;
    OrderFileMetaData spot;
    spot.MetaTypeID = "16";
    order.Add(spot, 0);
    // The id 1 means audio in a release but is no order kind, so the order's audio count has to
    // stay 0.
    spot.MetaTypeID = "1";
    order.Add(spot, 1);
    order.CountMetaTypes();
    EXPECT_EQ(order.VideoCount, 1);
    EXPECT_EQ(order.AudioCount, 0);
}

TEST(MetaDataArraysTest, HoldsAtMostOneHundredFiles)
{
    MetaDataFileArrays arrays;
    for (int i = 0; i < kMaxMetaDataFiles; ++i) ASSERT_TRUE(arrays.Add({}, i));
    // The hundred and first file is refused and leaves FileCount as it was.
    EXPECT_FALSE(arrays.Add({}, 100));
    EXPECT_EQ(arrays.FileCount, 100);
}

TEST(MetaDataTextTest, LettersAndDigitsAndBlankTexts)
{
    // Empty text passes, so this predicate alone does not tell whether a code was entered. Bytes
    // outside ASCII are refused, as are blanks and hyphens.
    const std::pair<const char*, bool> alnum[] = {
        {"", true}, {"Z9", true}, {"A-1", false}, {"A 1", false}, {"\xC3\xA9", false}};
    for (const auto& [text, expected] : alnum) EXPECT_EQ(IsAlphaNumericText(text), expected) << text;
    // Only up to three spaces count as blank. Four spaces are already a value, and the audio title
    // check in the controller tests depends on this.
    const std::pair<const char*, bool> blank[] = {
        {"", true}, {" ", true}, {"   ", true}, {"    ", false}, {" a ", false}};
    for (const auto& [text, expected] : blank) EXPECT_EQ(IsBlankText(text), expected) << '"' << text << '"';
    EXPECT_TRUE(IsMultiValuesText("(multivalues)"));
}
