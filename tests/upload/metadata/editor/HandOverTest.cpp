/*
 * Follows release files from an upload page into the metadata editor's arrays and back. The tests
 * build a page model, load rows from it, change the arrays directly where the dialog would, and
 * write the result back to the model. Fixed, row-numbered titles and display names make it visible
 * afterwards which rows were rewritten. The artist check works on the model alone and reports its
 * findings through the log.
 */
#include "tests/support/LogCapture.h"
#include "upload/files/UploadPageModel.h"
#include "upload/metadata/editor/ReleaseMetaDataHandOver.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

UploadPageModel Release(const std::vector<std::pair<const char*, const char*>>& kindsAndArtists)
{
    UploadPageModel model(UploadPageKind::Release);
    for (const auto& [kind, artist] : kindsAndArtists) {
        const int row = model.AppendRow();
        model.SetText(row, kUploadMetaTypeId, kind);
        model.SetText(row, kUploadArtist, artist);
        model.SetText(row, kUploadTitle, "Title " + std::to_string(row));
        model.SetText(row, kUploadDisplayName, "shown " + std::to_string(row));
    }
    return model;
}

}  // namespace

TEST(HandOverTest, SelectionDecidesWhichRowsAreLoaded)
{
    const UploadPageModel model = Release({{"1", "a"}, {"1", "b"}, {"1642", "c"}, {"2432", "d"}, {"2431", ""}});
    struct Case {
        std::vector<int> selected;
        bool oneFile;
        std::vector<int> rows;
        int start;
    };
    // One selected row loads the whole page and only marks the start: {2} gives rows 0 to 4
    // starting at 2. Several selected rows load just those, in list order, so {4, 0, 2} comes back
    // as 0, 2, 4.
    const Case cases[] = {
        {{2}, true, {0, 1, 2, 3, 4}, 2},
        {{4, 0, 2}, false, {0, 2, 4}, 0},
        {{}, false, {}, 0},
    };
    for (const Case& c : cases) {
        MetaDataFileArrays arrays;
        LoadReleaseFiles(model, c.selected, arrays);
        EXPECT_EQ(arrays.OneFileMode, c.oneFile);
        EXPECT_EQ(arrays.FileCount, static_cast<int>(c.rows.size()));
        std::vector<int> rows;
        for (const auto& file : arrays.Files) rows.push_back(file.ListRow);
        EXPECT_EQ(rows, c.rows);
        if (c.oneFile) {
            EXPECT_EQ(arrays.SelectedRow, c.start);
        }
        // Loading has to count the kinds itself; a kind id it did not recognise would leave this
        // sum below FileCount.
        EXPECT_EQ(arrays.AudioCount + arrays.VideoCount + arrays.ImageCount + arrays.DocumentCount, arrays.FileCount);
    }
}

TEST(HandOverTest, DisplayNamesFollowTitleAndArtist)
{
    UploadPageModel model = Release({{"1", "a"}, {"1", "b"}, {"2431", ""}});
    MetaDataFileArrays arrays;
    LoadReleaseFiles(model, {0, 1, 2}, arrays);
    arrays[0].Title = "Song";
    arrays[1].Artist = "";  // cleared: the old display name stays
    arrays[2].Title = "Booklet";
    WriteBackReleaseFiles(arrays, model);
    // The name is rebuilt as title, " - " and artist. Row 2 has no artist and is of kind 2431, so
    // its name is the title alone.
    EXPECT_EQ(model.Text(0, kUploadDisplayName), "Song - a");
    EXPECT_EQ(model.Text(1, kUploadDisplayName), "shown 1");
    // The emptied artist is still stored, although the display name was not rebuilt from it.
    EXPECT_EQ(model.Text(1, kUploadArtist), "");
    EXPECT_EQ(model.Text(2, kUploadDisplayName), "Booklet");
}

TEST(HandOverTest, UnknownOrBlankArtistsBlockTheUploadWithOneLineEach)
{
    const UploadPageModel good = Release({{"1", "Band"}, {"2431", ""}});
    EXPECT_TRUE(ReleaseArtistsValid(good));

    LogCapture log;
    const UploadPageModel bad = Release({{"1", "UNKNOWN"}, {"1642", "Band"}, {"2432", ""}, {"2431", ""}});
    EXPECT_FALSE(ReleaseArtistsValid(bad));
    int lines = 0;
    for (const auto& line : log.lines())
        if (line.find("has and Artist Value") != std::string::npos) ++lines;
    // Rows 0 and 2 are reported. Row 1 names an artist, and row 3 is of kind 2431, which may go
    // without one.
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(
        log.contains("PLENK Manager: DLGUploadAsset: Media File Title 0 with metaTypeID 1 has and Artist "
                     "Value UNKNOWN."));
}
