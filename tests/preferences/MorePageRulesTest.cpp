// The store and check rules of the Files, Upload, XML, App Update and
// Logging pages, without a display.
#include "core/util/RunDate.h"
#include "preferences/logic/FilesPageRules.h"
#include "preferences/logic/SmallPageRules.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;

// An empty stored text shows item 0 but is not written out, so leaving the list alone keeps the
// file as it was. Texts that match no item, such as "abc" and "30", show -1 and stay until an item
// is chosen: "30" with item 0 picked becomes "7".
TEST(SmallPageRules, UpdateFrequencyShowsAndStores)
{
    struct Case {
        const char* stored;
        int shown;
        int chosen;  // -2: as shown
        bool changed;
        const char* written;
    } cases[] = {
        {"", 0, -2, false, ""},        {"1", 3, -2, false, "1"}, {"21", 2, 3, true, "1"}, {"14", 1, -2, false, "14"},
        {"abc", -1, -2, false, "abc"}, {"30", -1, 0, true, "7"}, {"", 0, 1, true, "14"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateFrequencyIndexOf(c.stored), c.shown) << c.stored;
        // -2 is used for "as shown" because -1 is itself a possible index here, meaning no
        // selection.
        const int index = c.chosen == -2 ? c.shown : c.chosen;
        std::string field = c.stored;
        // The item list is indexed only from 0 up; without a selection an empty text goes in
        // beside index -1. What counts as a change is the chosen index against the shown one: for
        // "21", shown 2 and chosen 3 differ, so the field becomes "1" and the call returns true.
        EXPECT_EQ(StoreItemNumber(index >= 0 ? UpdateFrequencyItems()[index] : "", index, c.shown, field), c.changed)
            << c.stored;
        EXPECT_EQ(field, c.written) << c.stored;
    }
}

// The match goes by leading text in list order, so a stored "1" lands on "10 Days" and "2" on "20
// Days". An empty text begins every item, yet it must select nothing.
TEST(SmallPageRules, KeepLogsSelectsTheFirstItemBeginningWithTheStoredText)
{
    const auto items = KeepLogItems();
    ASSERT_EQ(items.size(), 28u);
    struct Case {
        const char* stored;
        const char* shown;  // null: no selection
    } cases[] = {
        {"1", "10 Days"},  {"3", "3 Days"}, {"2", "20 Days"}, {"7 Days", "7 Days"},
        {"14", "14 Days"}, {"", nullptr},   {"45", nullptr},
    };
    for (const Case& c : cases) {
        const int index = KeepLogIndexOf(c.stored);
        EXPECT_EQ(index >= 0 ? items[index] : "", c.shown ? c.shown : "") << c.stored;
        // Left on the item shown, the stored text stays as the file has it.
        std::string field = c.stored;
        EXPECT_FALSE(StoreItemNumber(index >= 0 ? items[index] : "", index, index, field)) << c.stored;
        EXPECT_EQ(field, c.stored);
        // Another item is stored as its number.
        const int other = index == 4 ? 5 : 4;
        // With "7 Days" shown at index 4, the other item is 5 and the field gets 5 + 3 = "8"; in
        // the remaining cases item 4 is picked and gives "7". For "" and "45" this also covers
        // choosing an item when none was selected.
        EXPECT_TRUE(StoreItemNumber(items[other], other, index, field)) << c.stored;
        EXPECT_EQ(field, std::to_string(other + 3)) << c.stored;
    }
}

// The advanced check depends on the basic one alone, the tests on both. An advanced mark under an
// unchecked basic check therefore enables nothing.
TEST(SmallPageRules, UploadCascade)
{
    struct Case {
        bool basic, advanced;
        bool advancedEnabled, testsEnabled;
    } cases[] = {{false, false, false, false},
                 {false, true, false, false},
                 {true, false, true, false},
                 {true, true, true, true}};
    for (const Case& c : cases) {
        const UploadPageEnabled enabled = UploadPageEnabledFor(c.basic, c.advanced);
        EXPECT_EQ(enabled.advanced, c.advancedEnabled) << c.basic << c.advanced;
        EXPECT_EQ(enabled.tests, c.testsEnabled) << c.basic << c.advanced;
    }
    // Unchecking the basic check keeps the marks below it.
    PreferenceSettings s;
    // All four marks start on, so a mark lost further down can only come from the store that
    // follows.
    s.basic_video_qa = s.advance_video_qa = s.run_mono_test = s.run_fieldDominance_test = 1;
    UploadPageControls controls = FillUploadPage(s);
    controls.basic = false;
    EXPECT_TRUE(StoreUploadPage(controls, s));
    EXPECT_EQ(s.basic_video_qa, 0);
    EXPECT_EQ(s.advance_video_qa, 1);
    EXPECT_EQ(s.run_fieldDominance_test, 1);
}

// The click functions take the state after the clicked box has flipped, as a check box reports it,
// and return the corrected state. The braces give downloadXml, toAsset and toFolder in that order:
// switching XML on with no destination marked picks the asset.
TEST(SmallPageRules, XmlDestinationsKeepExactlyOneCheckedOverAClickSequence)
{
    XmlDestinations boxes = XmlAfterDownloadXmlClicked({true, false, false});
    EXPECT_TRUE(boxes.toAsset && !boxes.toFolder && !boxes.pathEnabled && boxes.destinationsEnabled);
    // The fill shows the file's boxes as they are, "XML on, no destination" too.
    PreferenceSettings s;
    s.download_xml = 1;
    const XmlPageControls filled = FillXmlPage(s);
    EXPECT_TRUE(filled.boxes.downloadXml && !filled.boxes.toAsset && !filled.boxes.toFolder);
    EXPECT_TRUE(filled.boxes.destinationsEnabled && !filled.boxes.pathEnabled);
    // Storing what was just filled reports no change, so opening the page does not add a
    // destination to a file that has none.
    EXPECT_FALSE(StoreXmlPage(filled, s));
    EXPECT_EQ(s.download_xml_to_asset, 0);
    enum Click { Asset, Folder, Xml };
    // The repeats matter: Asset clicked while it is the checked one would leave both destinations
    // off, and Folder clicked while Asset is on would leave both on. The two Xml clicks in a row
    // switch the download off and on again.
    const Click clicks[] = {Asset, Asset, Folder, Folder, Folder, Xml, Xml, Asset, Folder, Asset};
    for (Click click : clicks) {
        if (click == Asset) {
            boxes.toAsset = !boxes.toAsset;
            boxes = XmlAfterToAssetClicked(boxes);
        } else if (click == Folder) {
            boxes.toFolder = !boxes.toFolder;
            boxes = XmlAfterToFolderClicked(boxes);
        } else {
            boxes.downloadXml = !boxes.downloadXml;
            boxes = XmlAfterDownloadXmlClicked(boxes);
        }
        // This holds with the download off as well: after the first Xml click the destinations are
        // disabled, but one of them is still marked for when it comes back on.
        EXPECT_NE(boxes.toAsset, boxes.toFolder);
        EXPECT_EQ(boxes.pathEnabled, boxes.downloadXml && boxes.toFolder);
        EXPECT_EQ(boxes.destinationsEnabled, boxes.downloadXml);
    }
    // Both stored on stay on, with the path off.
    boxes = XmlAfterDownloadXmlClicked({true, true, true});
    // Here the path is off although the folder box is on, unlike in the click sequence above,
    // where the path follows the folder box whenever the download is on.
    EXPECT_TRUE(boxes.toAsset && boxes.toFolder && !boxes.pathEnabled);
}

// The stored format is the list index itself, with 10 the last one shown. A code such as 11 shows
// -1 and survives a store, and is replaced only once an item is chosen.
TEST(SmallPageRules, XmlFormatAndEmptyPath)
{
    struct Case {
        int stored;
        int shown;
    } cases[] = {{10, 10}, {0, 0}, {11, -1}, {-1, -1}};
    for (const Case& c : cases) {
        PreferenceSettings s;
        s.download_xml_format = c.stored;
        s.download_xml_path = "/srv/xml";
        XmlPageControls controls = FillXmlPage(s);
        EXPECT_EQ(controls.formatIndex, c.shown);
        EXPECT_FALSE(StoreXmlPage(controls, s));  // shown, not chosen: the stored code stays
        EXPECT_EQ(s.download_xml_format, c.stored);
        controls.formatIndex = 3;
        EXPECT_EQ(StoreXmlPage(controls, s), c.stored != 3);
        EXPECT_EQ(s.download_xml_format, 3);
    }
    EXPECT_STREQ(XmlFormatItems()[10], "Scripps");
    PreferenceSettings s;
    s.audio_download_folder = "/srv/audio";
    // The audio folder is only shown: nothing changed, nothing stored.
    XmlPageControls controls = FillXmlPage(s);
    // shownPath is what the page displays and path is what the store looks at. With no XML path
    // stored, the display falls back to the audio folder while path stays as it was, which keeps
    // the borrowed folder out of the settings.
    EXPECT_EQ(controls.shownPath, "/srv/audio");
    EXPECT_FALSE(StoreXmlPage(controls, s));
    EXPECT_EQ(s.download_xml_path, "");
    // A folder the user chose is stored.
    controls.path = "/srv/xml";
    EXPECT_TRUE(StoreXmlPage(controls, s));
    EXPECT_EQ(s.download_xml_path, "/srv/xml");
    EXPECT_EQ(FillXmlPage(s).shownPath, "/srv/xml");
}

// Each stored code lies outside its list except the format of rule 3. An index of -1 means
// "nothing shown", and the store must take it as "leave the code alone", not write -1.
TEST(FilesPageRules, CodesOutsideTheListsShowNothingAndAreKept)
{
    PreferenceSettings s;
    s.auto_delete_frequency = 9;
    s.copymove_rule_1_type = 5;
    s.copymove_rule_1_format = 1;
    s.copymove_rule_2_type = 2;
    s.copymove_rule_2_format = 20;
    s.copymove_rule_3_type = 1;
    s.copymove_rule_3_format = 0;
    s.copymove_rule_4_action = 7;
    const FilesPageControls controls = FillFilesPage(s);
    EXPECT_EQ(controls.periodIndex, -1);
    EXPECT_EQ(controls.rules[0].type, -1);
    // The format list depends on the rule's type. Type 5 has no list, so even format 1 shows
    // nothing; type 2 has 13 formats, so 20 is outside; type 1 has 3, so 0 is shown.
    EXPECT_EQ(controls.rules[0].format, -1);
    EXPECT_EQ(controls.rules[1].format, -1);
    EXPECT_EQ(controls.rules[2].format, 0);
    EXPECT_EQ(RuleFormatItems(1).size(), 3u);
    EXPECT_EQ(RuleFormatItems(2).size(), 13u);
    EXPECT_TRUE(RuleFormatItems(5).empty());
    EXPECT_EQ(controls.rules[3].action, -1);
    EXPECT_FALSE(StoreFilesPage(controls, s, 0));
    EXPECT_EQ(s.auto_delete_frequency, 9);
    EXPECT_EQ(s.copymove_rule_1_type, 5);
    EXPECT_EQ(s.copymove_rule_2_format, 20);
    EXPECT_EQ(s.copymove_rule_4_action, 7);
}

// The stored count is not trusted but worked out again at each store. In the second case no switch
// is touched, yet a stored 0 becomes 1 because rule 2 is on; in the third a stored 3 becomes 0
// because no rule is.
TEST(FilesPageRules, ActiveRuleCountIsCountedFromTheSwitches)
{
    struct Case {
        int storedCount;
        bool rule2Stored, rule2Now;
        int written;
    } cases[] = {{0, true, false, 0}, {0, true, true, 1}, {3, false, false, 0}, {-1, false, true, 1}};
    for (const Case& c : cases) {
        PreferenceSettings s;
        s.copymove_active_rule_count = c.storedCount;
        s.copymove_rule_2_active = c.rule2Stored;
        FilesPageControls controls = FillFilesPage(s);
        controls.rules[1].active = c.rule2Now;
        StoreFilesPage(controls, s, 0);
        EXPECT_EQ(s.copymove_active_rule_count, c.written) << c.storedCount;
    }
}

// The date is set at the step from off to on, using the time passed in. Later stores with auto
// delete already on, and the one that switches it off, leave the date alone, although switching
// off still counts as a change.
TEST(FilesPageRules, SwitchingAutoDeleteOnDatesItOnlyThen)
{
    const std::time_t now = 1'790'000'000;
    PreferenceSettings s;
    s.auto_delete_last_run_date = "1/2/2026 3:4:5";
    FilesPageControls controls = FillFilesPage(s);
    controls.useAutoDelete = true;
    controls.periodIndex = 4;
    EXPECT_TRUE(StoreFilesPage(controls, s, now));
    EXPECT_EQ(s.auto_delete_last_run_date, FormatRunDate(now));
    // The period is stored counting from one: index 4 is written as 5.
    EXPECT_EQ(s.auto_delete_frequency, 5);
    EXPECT_FALSE(StoreFilesPage(controls, s, now + 100));  // already on: the date stays
    EXPECT_EQ(s.auto_delete_last_run_date, FormatRunDate(now));
    controls.useAutoDelete = false;
    EXPECT_TRUE(StoreFilesPage(controls, s, now + 200));
    EXPECT_EQ(s.auto_delete_last_run_date, FormatRunDate(now));
}

// A rule that is on needs a usable folder for action 1, but the kActionExe action passes with an
// empty path. For kActionHouseIdDup the XML download is looked at before the folder: with a
// missing folder and XML off, the message is the one about XML.
TEST(FilesPageRules, FirstFailingRuleIsNamed)
{
    plenk::test::TempDir dir;
    const std::string folder = dir / "target";
    mkdir(folder.c_str(), 0755);
    const std::string invalid = "Rule %d has some invalid options selected!";
    const std::string houseId =
        "Rule %d Action 'HouseID Dup' required XML Download to be selected, please select this and save!";
    // Messages count rules from 1 while the cases use array positions, so position 0 is expected
    // as "Rule 1".
    auto named = [](std::string text, int rule) { return text.replace(text.find("%d"), 2, std::to_string(rule)); };
    struct Case {
        int rule;  // 0-based
        int action;
        std::string path;
        bool downloadXml;
        std::string message;
    } cases[] = {
        {0, 1, "", false, named(invalid, 1)},
        {0, kActionExe, "", false, ""},
        {1, kActionHouseIdDup, folder, false, named(houseId, 2)},
        {1, kActionHouseIdDup, folder, true, ""},
        {3, kActionHouseIdDup, dir / "missing", false, named(houseId, 4)},
        {2, 0, folder, false, ""},
    };
    // The working directory is compared before and after the checks, since it belongs to the whole
    // process: a folder check that changed into the folder and stayed there would alter relative
    // paths everywhere.
    const std::string before = plenk::test::WorkingDirectory();
    for (const Case& c : cases) {
        FilesPageControls controls;
        controls.rules[c.rule] = {true, 1, 1, c.action, c.path};
        EXPECT_EQ(CheckCopyMoveRules(controls, c.downloadXml), c.message) << c.rule << " " << c.action;
    }
    // Rule 1 missing and rule 3 valid: rule 1 is named.
    FilesPageControls controls;
    controls.rules[0] = {true, 1, 1, 1, dir / "missing"};
    controls.rules[2] = {true, 1, 1, 1, folder};
    EXPECT_EQ(CheckCopyMoveRules(controls, false), named(invalid, 1));
    EXPECT_EQ(plenk::test::WorkingDirectory(), before);
}
