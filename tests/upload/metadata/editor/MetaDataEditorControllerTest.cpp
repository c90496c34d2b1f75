/*
 * Drives the editor controller with the four release panes but without a window. A test fills file
 * arrays, counts their kinds, builds the editor and loads the panes; it then changes field values
 * inside the controller and calls OK, next or previous. Results are read from the arrays, from the
 * controller's state and from the error texts the view recorded. Covered are one-file mode, which
 * walks through the files, and the merged editing of several files at once.
 */
#include "tests/upload/metadata/editor/ReleaseFiles.h"
#include "upload/metadata/editor/MetaDataEditorController.h"
#include "upload/metadata/editor/MetaDataText.h"
#include "upload/metadata/editor/ReleasePaneRules.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// The release editor's logic without its window; errors the box would show are kept.
class ReleaseEditor final : public MetaDataEditorView {
public:
    // The panes and the controller work on the caller's arrays, so the arrays must outlive the
    // editor. That is also why a test can read stored values straight from its own arrays.
    explicit ReleaseEditor(MetaDataFileArrays& arrays)
        : audio(arrays),
          video(arrays),
          image(arrays),
          document(arrays),
          controller(arrays, {&audio, &video, &image, &document})
    {
        // By now shownPanes and boxes are constructed too. They are declared after the controller,
        // so a callback made while the controller was being built would have reached them too
        // early.
        controller.SetView(this);
    }
    // Returns a reference into the controller's own values, so assigning to it acts like typing
    // into the field. at() throws on an index outside the pane.
    FieldState& Field(MetaKind kind, int id) { return controller.Values(kind).at(Index(kind, id)); }
    int Index(MetaKind kind, int id)
    {
        // The downcast is unchecked and holds because the constructor passes only panes built on
        // this table type. A pane with another base would make it undefined behaviour.
        return static_cast<FieldTablePane<ReleaseFileMetaData>&>(controller.Rules(kind)).IndexOf(id);
    }

    void PresentPane(MetaKind, const PaneValues&) override {}
    // Left empty on purpose of the tests: with nothing collected from a window, the values set
    // through Field are the ones the controller checks and stores.
    void CollectPane(MetaKind, PaneValues&) override {}
    void ShowPane(MetaKind kind) override { shownPanes.push_back(kind); }
    void SetNavigation(bool, bool) override {}
    void ShowErrors(const std::string& text) override { boxes.push_back(text); }

    // The panes are declared before the controller because it receives their addresses; they are
    // constructed before it and destroyed after it.
    AudioPaneRules audio;
    VideoPaneRules video;
    ImagePaneRules image;
    DocumentPaneRules document;
    MetaDataEditorController controller;
    std::vector<MetaKind> shownPanes;
    std::vector<std::string> boxes;
};

// Sets by hand what loading a page with one selected row produces, the kind counts included.
// CountMetaTypes adds to the counts, so it must run once only, after the last file is added.
MetaDataFileArrays OneFileMode(std::vector<ReleaseFileMetaData> files, int selected)
{
    MetaDataFileArrays arrays;
    for (auto& file : files) AddFile(arrays, file);
    arrays.OneFileMode = true;
    arrays.SelectedRow = selected;
    arrays.CountMetaTypes();
    return arrays;
}

}  // namespace

TEST(MetaDataEditorControllerTest, AudioChecksReportInOrderUnderTheHeading)
{
    struct Case {
        const char* title;
        const char* isrc;
        const char* upc;
        std::string lines;  // after the heading; empty: stored
    };
    // Three spaces are a missing title, while four are stored as typed. Empty ISRC and UPC texts
    // pass, but a hyphen makes either of them invalid. When several checks fail their lines are
    // collected into one message, the title's before the UPC's.
    const Case cases[] = {
        {"   ", "", "", "- Audio Title is Required.\n"},
        {"    ", "", "", ""},
        {"   ", "", "12-34", "- Audio Title is Required.\n- Audio UPC is invalid.\n"},
        {"Song", "US-ABC", "123", "- Audio ISRC is invalid.\n"},
        {"Song", "USABC1234567", "012345678905", ""},
    };
    for (const Case& c : cases) {
        MetaDataFileArrays arrays = OneFileMode({ReleaseFile(MetaKind::Audio, "x")}, 0);
        ReleaseEditor editor(arrays);
        editor.controller.LoadPanes();
        editor.Field(MetaKind::Audio, AudioPaneRules::kTitle).text = c.title;
        editor.Field(MetaKind::Audio, AudioPaneRules::kIsrc).text = c.isrc;
        editor.Field(MetaKind::Audio, AudioPaneRules::kUpc).text = c.upc;
        const bool stored = editor.controller.OnOK();
        EXPECT_EQ(stored, c.lines.empty()) << c.title << c.upc;
        if (c.lines.empty()) {
            EXPECT_EQ(arrays[0].Title, c.title);
            EXPECT_TRUE(editor.boxes.empty());
        } else {
            ASSERT_EQ(editor.boxes.size(), 1u);
            EXPECT_EQ(editor.boxes[0], kErrorsHeading + c.lines);
            EXPECT_EQ(arrays[0].Title, "x");  // nothing stored
        }
    }
}

TEST(MetaDataEditorControllerTest, OneFileModeWalksThroughTheFilesStoringEach)
{
    MetaDataFileArrays arrays = OneFileMode(
        {ReleaseFile(MetaKind::Audio, "a"), ReleaseFile(MetaKind::Video, "v"), ReleaseFile(MetaKind::Document, "d")},
        0);
    ReleaseEditor editor(arrays);
    editor.controller.LoadPanes();
    EXPECT_FALSE(editor.controller.PreviousEnabled());
    EXPECT_TRUE(editor.controller.NextEnabled());
    EXPECT_EQ(editor.controller.CurrentKind(), MetaKind::Audio);

    // A failing check keeps the editor on the file.
    editor.Field(MetaKind::Audio, AudioPaneRules::kArtist).text = "";
    // The artist is required, so the move is refused, and the one box comes from this attempt.
    EXPECT_FALSE(editor.controller.OnNextItem());
    EXPECT_EQ(editor.controller.CurrentFile(), 0);
    EXPECT_EQ(editor.boxes.size(), 1u);

    editor.Field(MetaKind::Audio, AudioPaneRules::kArtist).text = "New Artist";
    EXPECT_TRUE(editor.controller.OnNextItem());
    EXPECT_EQ(arrays[0].Artist, "New Artist");
    EXPECT_EQ(editor.controller.CurrentKind(), MetaKind::Video);
    EXPECT_TRUE(editor.controller.PreviousEnabled());

    // The video still has the title and artist from ReleaseFile, so it passes unedited and the
    // walk reaches the last file.
    EXPECT_TRUE(editor.controller.OnNextItem());
    EXPECT_FALSE(editor.controller.NextEnabled());
    // The document check marks the field and adds no line.
    const int marker = editor.Index(MetaKind::Document, DocumentPaneRules::kRequired);
    EXPECT_FALSE(editor.controller.Values(MetaKind::Document)[marker].visible);
    editor.Field(MetaKind::Document, DocumentPaneRules::kTitle).text = "";
    EXPECT_FALSE(editor.controller.OnOK());
    // The box holds the heading and nothing below it, so an empty list of lines does not mean the
    // check passed; the return value of OnOK tells that.
    EXPECT_EQ(editor.boxes.back(), kErrorsHeading);
    EXPECT_TRUE(editor.controller.Values(MetaKind::Document)[marker].visible);
}

TEST(MetaDataEditorControllerTest, StartsOnTheSelectedFileAndDisablesMovesForOneFile)
{
    MetaDataFileArrays single = OneFileMode({ReleaseFile(MetaKind::Image, "i")}, 0);
    ReleaseEditor one(single);
    one.controller.LoadPanes();
    EXPECT_FALSE(one.controller.NextEnabled());
    EXPECT_FALSE(one.controller.PreviousEnabled());
    EXPECT_EQ(one.controller.CurrentKind(), MetaKind::Image);

    MetaDataFileArrays three = OneFileMode(
        {ReleaseFile(MetaKind::Audio, "a"), ReleaseFile(MetaKind::Audio, "b"), ReleaseFile(MetaKind::Audio, "c")}, 2);
    ReleaseEditor last(three);
    last.controller.LoadPanes();
    EXPECT_EQ(last.controller.CurrentFile(), 2);
    EXPECT_EQ(last.Field(MetaKind::Audio, AudioPaneRules::kTitle).text, "c");
    EXPECT_FALSE(last.controller.NextEnabled());
    // Both files are audio, so the same pane is refilled, now with the values of file 1.
    EXPECT_TRUE(last.controller.OnPreviousItem());
    EXPECT_EQ(last.Field(MetaKind::Audio, AudioPaneRules::kTitle).text, "b");
}

TEST(MetaDataEditorControllerTest, NoFilesShowAudioAndOkEndsAtOnce)
{
    MetaDataFileArrays arrays;
    arrays.CountMetaTypes();
    ReleaseEditor editor(arrays);
    editor.controller.LoadPanes();
    // With no file to take a kind from, the controller falls back to the audio pane.
    EXPECT_EQ(editor.controller.CurrentKind(), MetaKind::Audio);
    for (MetaKind kind : {MetaKind::Audio, MetaKind::Video, MetaKind::Image, MetaKind::Document})
        EXPECT_TRUE(editor.controller.TabCaption(kind).ends_with("(0)"));
    EXPECT_EQ(editor.controller.TabCaption(MetaKind::Document), "Document (0)");
    // The audio pane's required title and artist must not be demanded here, since there is no file
    // they could belong to.
    EXPECT_TRUE(editor.controller.OnOK());
}

TEST(MetaDataEditorControllerTest, SeveralFilesStoreEveryKindThatPassesAndReportTheOthers)
{
    MetaDataFileArrays arrays;
    for (MetaKind kind : {MetaKind::Audio, MetaKind::Video, MetaKind::Image, MetaKind::Document})
        AddFile(arrays, ReleaseFile(kind, "t"));
    arrays.CountMetaTypes();
    ReleaseEditor editor(arrays);
    editor.controller.LoadPanes();
    // Outside one-file mode the files are edited together, kind by kind, so there is no next file
    // to move to.
    EXPECT_FALSE(editor.controller.NextEnabled());
    // Two of the four kinds are made to fail, one with an error line and one with only a marker,
    // while the other two get changes that must be stored.
    editor.Field(MetaKind::Document, DocumentPaneRules::kTitle).text = "";
    editor.Field(MetaKind::Audio, AudioPaneRules::kArtist).text = "";
    editor.Field(MetaKind::Video, 1246).text = "Video Album";
    editor.Field(MetaKind::Image, ImagePaneRules::kCaption).text = "Caption";
    EXPECT_FALSE(editor.controller.OnOK());
    ASSERT_EQ(editor.boxes.size(), 1u);
    // The document fails as well but adds no line, so only the audio error appears under the
    // heading.
    EXPECT_EQ(editor.boxes[0], std::string(kErrorsHeading) + "- Audio Artist is Required.\n");
    EXPECT_EQ(arrays[1].Album, "Video Album");
    EXPECT_EQ(arrays[2].Caption, "Caption");
    // The two failing kinds keep their stored values: the audio file its artist and the document
    // its title "t".
    EXPECT_EQ(arrays[0].Artist, "Artist");
    EXPECT_EQ(arrays[3].Title, "t");
}

TEST(MetaDataEditorControllerTest, SeveralAudioFilesKeepTheirOwnMergedValues)
{
    MetaDataFileArrays arrays;
    for (const char* title : {"A", "B"}) AddFile(arrays, ReleaseFile(MetaKind::Audio, title));
    arrays[0].IsrcCode = "USAAA0000001";
    arrays[1].IsrcCode = "USAAA0000002";
    arrays[0].Album = arrays[1].Album = "Same";
    arrays[0].TrackNumber = 3;
    arrays[1].TrackNumber = 4;
    arrays[0].IsShared = "0";
    arrays.CountMetaTypes();
    ReleaseEditor editor(arrays);
    editor.controller.LoadPanes();
    // Differing values are shown as a placeholder. The track number, which belongs to a single
    // file, cannot be edited for two files at once.
    EXPECT_EQ(editor.Field(MetaKind::Audio, AudioPaneRules::kIsrc).text, kMultiValues);
    EXPECT_FALSE(editor.Field(MetaKind::Audio, AudioPaneRules::kTrack).enabled);
    editor.Field(MetaKind::Audio, 1029).text = "Other";
    // The ISRC field still holds the placeholder, which is no valid code, so the check has to let
    // it pass for OK to succeed.
    ASSERT_TRUE(editor.controller.OnOK());
    EXPECT_EQ(arrays[0].IsrcCode, "USAAA0000001");
    EXPECT_EQ(arrays[1].IsrcCode, "USAAA0000002");
    EXPECT_EQ(arrays[0].TrackNumber, 3);
    EXPECT_EQ(arrays[1].TrackNumber, 4);
    // A text the user did change goes to both files, while fields left at their placeholder write
    // nothing.
    EXPECT_EQ(arrays[0].Album, "Other");
    EXPECT_EQ(arrays[1].Album, "Other");
    EXPECT_EQ(arrays[0].IsShared, "0");  // the box was left alone
    EXPECT_EQ(arrays[1].IsShared, "1");
}
