/*
 * Checks the field rules of the release panes without a controller or window. Fields are reset,
 * one file or a selection is shown in them, a copy of the shown values is kept, and after an edit
 * the store call receives both the edited values and the copy. That comparison decides what is
 * written, so untouched fields leave the files as they were. The tests also cover how list entries
 * are built and how a stored text finds its entry.
 */
#include "tests/upload/metadata/editor/ReleaseFiles.h"
#include "upload/metadata/editor/ReleasePaneRules.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Couples one pane's rules with the values they work on. The constructor resets the fields because
// Field looks them up in values, which starts out empty. Tests that must configure the rules
// before the reset build the two separately.
template <class Rules>
struct Pane {
    explicit Pane(MetaDataFileArrays& arrays) : rules(arrays) { rules.ResetFields(values); }
    FieldState& Field(int id) { return values.at(rules.IndexOf(id)); }
    Rules rules;
    PaneValues values;
};

}  // namespace

TEST(ReleasePaneRulesTest, GenreListSplitsAtCommasAndSorts)
{
    // Empty pieces between commas are dropped, and one empty entry is placed in front of the
    // sorted names.
    EXPECT_EQ(GenreEntries(",Rock,,Jazz,"), (std::vector<std::string>{"", "Jazz", "Rock"}));
    // Without a single name the list stays completely empty; the leading empty entry is missing
    // too.
    EXPECT_EQ(GenreEntries(",,,"), std::vector<std::string>{});
    // Blanks are kept, so " Pop" stays a name of its own and sorts before "alt".
    EXPECT_EQ(GenreEntries(" Pop,alt"), (std::vector<std::string>{"", " Pop", "alt"}));
}

TEST(ReleasePaneRulesTest, StoredValuesSelectListEntriesByTheirRules)
{
    const std::vector<std::string> genres = GenreEntries("Rock,Jazz,Rockabilly");
    const std::vector<std::string> societies = {"",      "ASCAP", "BMI",    "SESAC", "SoundExchange",
                                                "SOCAN", "CMRRA", "SODRAC", "SPACQ"};
    const std::vector<std::string> rates = {"13", "23.976", "24", "25", "29.97", "59.94"};
    const std::vector<std::string> noYes = {"No", "Yes"};
    struct Case {
        FieldBinding binding;
        // Held by reference, so the lists above must outlive the cases.
        const std::vector<std::string>& entries;
        const char* value;
        const char* shown;  // "" with no selection unless noneSelected is false
        bool selected;
    };
    // Each binding has its own match. Genres ignore case, and an empty genre selects nothing.
    // Positions are read as numbers: "2" is BMI, "" and "abc" count as 0 and select the empty
    // entry, and 9 lies past the last position, 8. Frame rates allow a small difference: 23.97
    // finds 23.976, but 30 does not find 29.97. The no/yes list takes "1" but not "Yes", and an
    // exact list minds case.
    const Case cases[] = {
        {FieldBinding::GenreList, genres, "rock", "Rock", true},
        {FieldBinding::GenreList, genres, "Polka", "", false},
        {FieldBinding::GenreList, genres, "", "", false},
        {FieldBinding::PositionList, societies, "2", "BMI", true},
        {FieldBinding::PositionList, societies, "", "", true},
        {FieldBinding::PositionList, societies, "9", "", false},
        {FieldBinding::PositionList, societies, "abc", "", true},
        {FieldBinding::FrameRateList, rates, "29.970", "29.97", true},
        {FieldBinding::FrameRateList, rates, "25.00", "25", true},
        {FieldBinding::FrameRateList, rates, "23.97", "23.976", true},
        {FieldBinding::FrameRateList, rates, "30", "", false},
        {FieldBinding::FrameRateList, rates, "fast", "", false},
        {FieldBinding::NoYesList, noYes, "1", "Yes", true},
        {FieldBinding::NoYesList, noYes, "Yes", "", false},
        {FieldBinding::ExactList, noYes, "yes", "", false},
    };
    for (const Case& c : cases) {
        const int entry = EntryForValue(c.binding, c.entries, c.value);
        // An empty entry and no selection both show as "", so the index has to be checked
        // separately.
        EXPECT_EQ(entry >= 0, c.selected) << c.value;
        EXPECT_EQ(entry >= 0 ? c.entries[entry] : std::string(), c.shown) << c.value;
    }
}

TEST(ReleasePaneRulesTest, AudioShowsOneFileWithUnknownForEmptyNames)
{
    MetaDataFileArrays arrays;
    ReleaseFileMetaData file = ReleaseFile(MetaKind::Audio, "");
    file.Artist = "";
    file.TrackNumber = 7;
    file.Outro = "Cold";
    file.IsShared = "0";
    AddFile(arrays, file);
    Pane<AudioPaneRules> audio(arrays);
    // The length already reads "00:00" after the reset, before any file is shown.
    EXPECT_EQ(audio.Field(AudioPaneRules::kLength).text, "00:00");
    audio.rules.ShowItem(0, audio.values);
    EXPECT_EQ(audio.Field(AudioPaneRules::kTitle).text, "Unknown");
    EXPECT_EQ(audio.Field(AudioPaneRules::kArtist).text, "Unknown");
    EXPECT_EQ(audio.Field(AudioPaneRules::kTrack).text, "7");
    EXPECT_EQ(audio.Field(1363).text, "Cold");
    EXPECT_EQ(audio.Field(AudioPaneRules::kShare).check, CheckMark::Unchecked);
}

TEST(ReleasePaneRulesTest, MergedVideosShowMultiValuesAndKeepTheirOwnAfterStore)
{
    MetaDataFileArrays arrays;
    for (const char* title : {"A", "B"}) AddFile(arrays, ReleaseFile(MetaKind::Video, title));
    // The codes are equal on purpose: the placeholder expected below then comes from the field's
    // own rule and not from differing values.
    arrays[0].IsrcCode = arrays[1].IsrcCode = "SAME1";
    arrays[0].ClosedCaption = "No";
    arrays[1].ClosedCaption = "Yes";
    arrays[0].ReleaseYear = "2009";
    arrays[1].ReleaseYear = "2010";
    arrays[0].Album = arrays[1].Album = "Album";
    arrays[0].FrameRate = "25.00";
    arrays[1].FrameRate = "25.00";
    arrays[0].RightsSociety = "2";
    arrays[1].RightsSociety = "3";

    Pane<VideoPaneRules> video(arrays);
    video.rules.ShowSelection({0, 1}, video.values);
    // The copy must be taken after showing and before the first edit, because storing compares
    // against it.
    const PaneValues shown = video.values;
    // A music video's codes are given one video at a time.
    EXPECT_EQ(video.Field(VideoPaneRules::kIsrc).text, kMultiValues);
    EXPECT_FALSE(video.Field(VideoPaneRules::kIsrc).enabled);
    EXPECT_EQ(video.Field(VideoPaneRules::kTitle).text, kMultiValues);
    EXPECT_FALSE(video.Field(VideoPaneRules::kTitle).enabled);
    EXPECT_EQ(video.Field(VideoPaneRules::kClosedCaption).text, kMultiValues);
    EXPECT_EQ(video.Field(VideoPaneRules::kReleaseYear).text, kMultiValues);
    // The year field drops its input mask while it shows the placeholder.
    EXPECT_EQ(video.Field(VideoPaneRules::kReleaseYear).mask, "");
    EXPECT_EQ(video.Field(VideoPaneRules::kRightsSociety).text, kMultiValues);
    // Both files store "25.00", so there is nothing to merge and the matching list entry is shown.
    EXPECT_EQ(video.Field(VideoPaneRules::kFrameRate).text, "25");
    EXPECT_FALSE(video.Field(VideoPaneRules::kFormat).enabled);

    video.Field(1246).text = "New Album";
    std::string errors;
    // The flag is true for a merged selection; the image test at the end passes false for its
    // single file. Placeholders must not count as errors here.
    ASSERT_TRUE(video.rules.Check(video.values, true, errors)) << errors;
    video.rules.StoreSelection(video.values, shown, {0, 1});
    // Only the album was edited, so the placeholders in the other fields must not reach the files.
    EXPECT_EQ(arrays[0].Title, "A");
    EXPECT_EQ(arrays[1].Title, "B");
    EXPECT_EQ(arrays[0].ClosedCaption, "No");
    EXPECT_EQ(arrays[1].ClosedCaption, "Yes");
    EXPECT_EQ(arrays[0].ReleaseYear, "2009");
    EXPECT_EQ(arrays[1].RightsSociety, "3");
    EXPECT_EQ(arrays[0].IsrcCode, "SAME1");
    EXPECT_EQ(arrays[1].Album, "New Album");
    // The list names 25 fps "25"; the stored spelling stays unless the user picks another rate.
    EXPECT_EQ(arrays[0].FrameRate, "25.00");
}

TEST(ReleasePaneRulesTest, FrameRateIsStoredOnlyWhenTheUserPicksAnother)
{
    MetaDataFileArrays arrays;
    AddFile(arrays, ReleaseFile(MetaKind::Video, "clip"));
    arrays[0].FrameRate = "23.97";
    Pane<VideoPaneRules> video(arrays);
    video.rules.ShowItem(0, video.values);
    const PaneValues shown = video.values;
    EXPECT_EQ(video.Field(VideoPaneRules::kFrameRate).text, "23.976");
    // Nothing differs from the copy, so "23.97" stays, although the list shows it as 23.976.
    video.rules.StoreItem(video.values, shown, 0);
    EXPECT_EQ(arrays[0].FrameRate, "23.97");
    // Entry 4 is 29.97. The old copy still holds the earlier entry, so this time the comparison
    // finds a change and the list's spelling is stored.
    video.Field(VideoPaneRules::kFrameRate).Select(4);
    video.rules.StoreItem(video.values, shown, 0);
    EXPECT_EQ(arrays[0].FrameRate, "29.97");
}

TEST(ReleasePaneRulesTest, VideoListsStoreTheirDesignedForms)
{
    MetaDataFileArrays arrays;
    AddFile(arrays, ReleaseFile(MetaKind::Video, "clip"));
    arrays[0].RightsSociety = "9";
    arrays[0].Facilities = "1";
    Pane<VideoPaneRules> video(arrays);
    video.rules.ShowItem(0, video.values);
    const PaneValues shown = video.values;
    // Position 9 is beyond the list, so no entry is selected.
    EXPECT_EQ(video.Field(VideoPaneRules::kRightsSociety).selected, -1);
    EXPECT_EQ(video.Field(VideoPaneRules::kFacilities).text, "Yes");
    video.Field(VideoPaneRules::kRightsSociety).Select(5);
    video.Field(VideoPaneRules::kFacilities).Select(0);
    video.rules.StoreItem(video.values, shown, 0);
    // Both lists store the entry's position and not its text: entry 5 as "5", and "No", entry 0,
    // as "0".
    EXPECT_EQ(arrays[0].RightsSociety, "5");
    EXPECT_EQ(arrays[0].Facilities, "0");
}

TEST(ReleasePaneRulesTest, ShareBoxOfASelectionIsStoredOnlyWhenTheUserSetIt)
{
    MetaDataFileArrays arrays;
    for (const char* title : {"A", "B"}) AddFile(arrays, ReleaseFile(MetaKind::Audio, title));
    arrays[0].IsShared = "0";
    arrays[1].IsShared = "1";
    Pane<AudioPaneRules> audio(arrays);
    audio.rules.ShowSelection({0, 1}, audio.values);
    const PaneValues shown = audio.values;
    EXPECT_EQ(audio.Field(AudioPaneRules::kShare).check, CheckMark::Mixed);

    // The box is still mixed, as it was shown, so each file keeps its own flag.
    audio.rules.StoreSelection(audio.values, shown, {0, 1});
    EXPECT_EQ(arrays[0].IsShared, "0");
    EXPECT_EQ(arrays[1].IsShared, "1");

    // Now the box differs from the copy, and its state goes to both files.
    audio.Field(AudioPaneRules::kShare).check = CheckMark::Checked;
    audio.rules.StoreSelection(audio.values, shown, {0, 1});
    EXPECT_EQ(arrays[0].IsShared, "1");
    EXPECT_EQ(arrays[1].IsShared, "1");
}

TEST(ReleasePaneRulesTest, GenresMergeAndSelectWithinTheConfiguredList)
{
    MetaDataFileArrays arrays;
    for (const char* title : {"A", "B"}) AddFile(arrays, ReleaseFile(MetaKind::Audio, title));
    arrays[0].Genre = "Rock";
    arrays[1].Genre = "Jazz";
    AudioPaneRules rules(arrays);
    // Configured ahead of ResetFields, so the fields are set up with this list already in place.
    rules.SetGenreList("Rock,Jazz");
    PaneValues values;
    rules.ResetFields(values);
    rules.ShowSelection({0, 1}, values);
    const PaneValues shown = values;
    FieldState& genre = values[rules.IndexOf(AudioPaneRules::kGenre)];
    EXPECT_EQ(genre.text, kMultiValues);
    // "Rock,Jazz" makes three entries, the empty one included; the fourth comes with the merged
    // display.
    EXPECT_EQ(genre.entries.size(), 4u);
    rules.StoreSelection(values, shown, {0, 1});
    EXPECT_EQ(arrays[0].Genre, "Rock");
    EXPECT_EQ(arrays[1].Genre, "Jazz");
}

TEST(ReleasePaneRulesTest, ImagePaneHidesCreditsInTheAdvertisingEdition)
{
    MetaDataFileArrays arrays;
    ReleaseFileMetaData image = ReleaseFile(MetaKind::Image, "Logo");
    image.Artist = "";
    AddFile(arrays, image);
    ImagePaneRules rules(arrays);
    // The credits are already hidden when ResetFields returns, so the edition has to be set before
    // it.
    rules.SetAdvertisingEdition(true);
    PaneValues values;
    rules.ResetFields(values);
    for (int id : {ImagePaneRules::kArtist, ImagePaneRules::kAlbum, ImagePaneRules::kCaption})
        EXPECT_FALSE(values[rules.IndexOf(id)].visible) << id;
    EXPECT_TRUE(values[rules.IndexOf(ImagePaneRules::kTitle)].visible);
    rules.ShowItem(0, values);
    // The hidden Artist cannot be corrected, so it does not block the image.
    std::string errors;
    EXPECT_TRUE(rules.Check(values, false, errors)) << errors;
}
