// The record of a delivery handed to processing takes a note at every step.
// Each note is made durable in the record file itself: the file keeps its
// folder entry (no rename, so the folder needs no sync per note), and the
// record reads back with the last note.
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
