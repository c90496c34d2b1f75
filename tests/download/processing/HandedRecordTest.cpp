// The record of a delivery handed to processing takes a note at every step.
// Each note is made durable in the record file itself: the file keeps its
// folder entry (no rename, so the folder needs no sync per note), and the
// record reads back with the last note.
#include "download/processing/HandedCopies.h"
#include "download/processing/HandedDeliveries.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;
using plenk::test::TempDir;

namespace {

ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(HandedRecordTest, EveryNoteIsWrittenIntoTheRecordItself)
{
    TempDir home;
    DownloadItem item;
    item.MediaValueID = 4711;
    item.ReleaseID = 12;
    item.temporary_path = home / "data/tmp/song.wav_0123";
    item.delivery_reply = "<Audio><MediaValueID>4711</MediaValueID></Audio>";
    RecordHandedDelivery(home.path(), item);
    const std::string record = home / "data/processing/4711.delivery";
    const ino_t made = InodeOf(record);
    ASSERT_NE(made, 0u);

    HandedCopies copies(home.path(), item);
    const std::string placed = home / "audio/song.wav";
    const std::vector<std::function<void()>> notes = {
        [&] { copies.Choose("place", placed); },
        [&] { RecordHandedStep(home.path(), item, kHandedPlaced, placed); },
        [&] { copies.Choose("rule1", home / "rules/song.wav"); },
        [&] { copies.Finish("rule1", home / "rules/song.wav"); },
        [&] { RecordHandedStep(home.path(), item, kHandedDescribed, placed, home / "audio/song.xml"); },
    };
    for (const auto& note : notes) {
        note();
        EXPECT_EQ(InodeOf(record), made) << "the note went into the record in place";
        EXPECT_EQ(HandedDeliveryFiles(home.path()).front(), item.temporary_path) << "the record reads back";
    }
}

// Records that cannot be read each move aside once: one whose name gives a
// delivery leaves a record that fails that delivery and names no file; one
// whose name gives none only moves. A delivery damaged again later is set
// aside beside the first.
TEST(HandedRecordTest, RecordsThatCannotBeReadMoveAsideOnce)
{
    TempDir home;
    const std::string folder = home / "data/processing/";
    std::filesystem::create_directories(folder + "105.delivery");
    plenk::test::WriteFile(folder + "notes.delivery", "not a record");
    AgentSettings settings;
    settings.home_folder = home.path();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const auto items = TakeHandedDeliveries(settings);
        ASSERT_EQ(items.size(), 1u) << "the stand-in stays until its failure is reported";
        EXPECT_EQ(items[0]->MediaValueID, 105);
        EXPECT_FALSE(items[0]->path_error.empty());
        EXPECT_TRUE(items[0]->temporary_path.empty());
        EXPECT_TRUE(std::filesystem::is_directory(folder + "105.delivery.damaged"));
        EXPECT_EQ(plenk::test::ReadFile(folder + "notes.delivery.damaged"), "not a record");
        EXPECT_FALSE(std::filesystem::exists(folder + "notes.delivery"));
    }
    ForgetHandedDelivery(home.path(), *TakeHandedDeliveries(settings).at(0));
    std::filesystem::create_directories(folder + "105.delivery");
    ASSERT_EQ(TakeHandedDeliveries(settings).size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "105.delivery.damaged-2"));
}
