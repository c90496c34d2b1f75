/*
 * Exercises the upload page's row model on its own, with no window: record widths, the current row
 * after a removal, the size total and its limit, the ID field, the organization list and the panel
 * slide. Each model test builds its own models, fills them through calls such as AppendRow and
 * SetText, and checks what they return. The size tests create real files in a temporary folder,
 * because the total is worked out from the paths held in the rows. A last test covers opening a
 * file by its path.
 */
#include "core/settings/AgentSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TempDir.h"
#include "upload/files/OpenUploadFile.h"
#include "upload/files/UploadPageModel.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

constexpr std::int64_t kDefaultMaximum = 5368709120LL;  // 5 GiB, the configuration's default

// Fills the path column alone, which is enough for both the removal checks and the size total.
void AddFile(UploadPageModel& model, const std::string& path)
{
    const int row = model.AppendRow();
    model.SetText(row, kUploadPath, path);
}

}  // namespace

TEST(UploadPageModelTest, RecordsHaveTheirKindsColumnCount)
{
    UploadPageModel release(UploadPageKind::Release);
    UploadPageModel order(UploadPageKind::Order);
    EXPECT_EQ(release.Row(release.AppendRow()).size(), 72u);
    EXPECT_EQ(order.Row(order.AppendRow()).size(), 38u);
    EXPECT_EQ(order.Text(0, kOrderTimecodesSet), "");
}

// The expected current row is the removed index minus one, but not below zero: removing 2 gives 1,
// removing 1 gives 0, and removing 0 stays at 0, which by then holds "b".
TEST(UploadPageModelTest, RemovingARowMakesTheRowAboveCurrentOrTheNewFirst)
{
    struct Case {
        int removed;
        int current;
        std::vector<std::string> left;
    };
    for (const Case& c : {Case{0, 0, {"b", "c"}}, Case{1, 0, {"a", "c"}}, Case{2, 1, {"a", "b"}}}) {
        UploadPageModel model(UploadPageKind::Release);
        for (const char* name : {"a", "b", "c"}) AddFile(model, name);
        EXPECT_EQ(model.RemoveRow(c.removed), c.current) << c.removed;
        ASSERT_EQ(model.RowCount(), 2);
        EXPECT_EQ(model.Text(0, kUploadPath), c.left[0]);
        EXPECT_EQ(model.Text(1, kUploadPath), c.left[1]);
    }
}

TEST(UploadPageModelTest, RemovingBelowTheRowLimitEnablesAddingAgain)
{
    UploadPageModel model(UploadPageKind::Order);
    for (int i = 0; i < UploadPageModel::kMaxRows; ++i) AddFile(model, "f" + std::to_string(i));
    // Adding is switched off by hand before each removal, so the checks show that RemoveRow and
    // RemoveAllRows turn it back on.
    model.SetAddEnabled(false);
    model.RemoveRow(98);
    EXPECT_TRUE(model.AddEnabled());

    model.SetAddEnabled(false);
    model.RemoveAllRows();
    EXPECT_TRUE(model.AddEnabled());
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_FALSE(model.RowButtonsEnabled());
    model.EnableRowButtons();
    EXPECT_TRUE(model.SelectFirstRowPending());
}

TEST(UploadPageModelTest, TotalIsTheSumInBytesShownInMegabytesWithOneDecimal)
{
    TempDir dir;
    UploadPageModel model(UploadPageKind::Release);
    EXPECT_EQ(model.UpdateTotalSize(kDefaultMaximum).text, "0 MB");
    // 5 MiB + 7 MiB + 0.3 MiB = 12.3 MB.
    for (auto [name, size] : {std::pair{"a.wav", "5242880"}, {"b.wav", "7340032"}, {"c.wav", "314573"}}) {
        RunCommand("truncate -s " + std::string(size) + " " + dir / name);
        AddFile(model, dir / name);
    }
    const TotalSizeUpdate update = model.UpdateTotalSize(kDefaultMaximum);
    // 5242880 + 7340032 + 314573 is 12897485 bytes, which divided by 1048576 rounds to 12.3. The
    // trailing space is part of the text, while the empty list's "0 MB" has none.
    EXPECT_EQ(update.text, "12.3 MB ");
    EXPECT_FALSE(update.reachedMaximum);
    EXPECT_TRUE(model.AddEnabled());
}

TEST(UploadPageModelTest, AFileThatIsGoneCountsNothingWithOneLogLine)
{
    TempDir dir;
    RunCommand("truncate -s 1048576 " + dir / "here.wav");
    UploadPageModel model(UploadPageKind::Order);
    AddFile(model, dir / "here.wav");
    AddFile(model, dir / "gone.wav");
    // The capture starts once the rows are in, so the single line counted below comes from
    // TotalBytes.
    LogCapture log;
    EXPECT_EQ(model.TotalBytes(), 1048576);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("gone.wav"));
}

// The limit is inclusive: 5368709119 bytes still allow adding, 5368709120 do not. UpdateTotalSize
// both reports this and switches adding off in the model.
TEST(UploadPageModelTest, TheMaximumUploadSizeStopsAddingFromTheFirstByteAtIt)
{
    TempDir dir;
    struct Case {
        std::int64_t size;
        bool reached;
    };
    for (const Case& c :
         {Case{kDefaultMaximum - 1, false}, Case{kDefaultMaximum, true}, Case{kDefaultMaximum + 1, true}}) {
        const std::string path = dir / ("big" + std::to_string(c.size));
        RunCommand("truncate -s " + std::to_string(c.size) + " " + path);  // sparse
        UploadPageModel model(UploadPageKind::Release);
        AddFile(model, path);
        const TotalSizeUpdate update = model.UpdateTotalSize(kDefaultMaximum);
        EXPECT_EQ(update.reachedMaximum, c.reached) << c.size;
        EXPECT_EQ(model.AddEnabled(), !c.reached) << c.size;
    }
}

// The page kind outranks the edition flags: an order page gets "Order Name:" and a hidden field
// even with is_holven set. The last two values of each expected field are shown and enabled, which
// differ for advertising: hidden, yet enabled.
TEST(UploadPageModelTest, IdFieldByPageAndEdition)
{
    struct Case {
        const char* edition;
        UploadPageKind kind;
        int zeph, holven, music, advertising;
        IdFieldState field;
    };
    const std::string blank = "Leave blank if not a release";
    const Case cases[] = {
        {"ZEPH", UploadPageKind::Release, 1, 0, 0, 0, {"Submission ID:", blank, true, true}},
        {"HOLVEN", UploadPageKind::Release, 0, 1, 0, 0, {"Nominee ID:", "Please provide a Nominee ID", true, true}},
        {"music", UploadPageKind::Release, 0, 0, 1, 0, {"Release Title:", blank, false, false}},
        {"advertising", UploadPageKind::Release, 0, 0, 0, 1, {"Release Title:", blank, false, true}},
        {"HOLVEN order", UploadPageKind::Order, 0, 1, 0, 0, {"Order Name:", blank, false, true}},
        {"ZEPH order", UploadPageKind::Order, 1, 0, 0, 0, {"Order Name:", blank, false, true}},
    };
    for (const Case& c : cases) {
        AgentSettings settings;
        settings.is_zeph = c.zeph;
        settings.is_holven = c.holven;
        settings.is_music = static_cast<std::int8_t>(c.music);
        settings.is_advertising = c.advertising;
        const IdFieldState field = IdFieldFor(c.kind, settings);
        EXPECT_EQ(field.label, c.field.label) << c.edition;
        EXPECT_EQ(field.placeholder, c.field.placeholder) << c.edition;
        EXPECT_EQ(field.shown, c.field.shown) << c.edition;
        EXPECT_EQ(field.enabled, c.field.enabled) << c.edition;
    }
    const IdFieldState holven = {"Nominee ID:", "Please provide a Nominee ID", true, true};
    // The match ignores case, so the placeholder is recognised however it is capitalised, while a
    // real ID is not taken for it.
    EXPECT_TRUE(IsIdPlaceholder("please PROVIDE a nominee id", holven));
    EXPECT_FALSE(IsIdPlaceholder("N-1234", holven));
}

TEST(UploadPageModelTest, KeepsAtMostOneHundredOrganizationsByPosition)
{
    UploadPageModel model(UploadPageKind::Release);
    // The loop runs one past the limit and offers positions 0 to 100, of which the last is not
    // kept. Each contact list ID is 1000 plus its position, so 99 gives 1099, and the unfilled
    // position 100 gives 0.
    for (int i = 0; i <= UploadPageModel::kMaxOrganizations; ++i)
        model.AddOrganization(i, "Org " + std::to_string(i), 1000 + i);
    ASSERT_EQ(model.Organizations().size(), 100u);
    EXPECT_EQ(model.ContactListIdAt(0), 1000);
    EXPECT_EQ(model.ContactListIdAt(99), 1099);
    EXPECT_EQ(model.ContactListIdAt(100), 0);
    EXPECT_FALSE(model.AddOrganization(-1, "x", 1));
}

// SlidePanel returns the horizontal distance to move by, so a repeated call gives 0 and the two
// real moves, -125 and 125, cancel out.
TEST(UploadPageModelTest, SlidingTwiceTheSameWayMovesOnce)
{
    UploadPageModel model(UploadPageKind::Order);
    EXPECT_EQ(model.SlidePanel(true), -125);
    EXPECT_EQ(model.SlidePanel(true), 0);
    EXPECT_EQ(model.SlidePanel(false), 125);
    EXPECT_EQ(model.SlidePanel(false), 0);
}

TEST(OpenUploadFileTest, AFileThatIsGoneOpensNothingWithOneLogLine)
{
    TempDir dir;
    RecordingOpener opener;
    LogCapture log;
    EXPECT_FALSE(OpenUploadFile(dir / "moved.wav"));
    EXPECT_FALSE(OpenUploadFile(""));
    // Both calls are refused, yet they leave one line between them, so a missing file and an empty
    // path are not both logged.
    EXPECT_EQ(log.lines().size(), 1u) << log.all();
    EXPECT_FALSE(opener.Ran());
}
