// The record of a delivery handed to processing takes a note at every step.
// Each note is made durable in the record file itself: the file keeps its
// folder entry (no rename, so the folder needs no sync per note), and the
// record reads back with the last note.
#include "download/processing/HandedCopies.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/HandedRecordFormat.h"
#include "platform/fs/VersionedFile.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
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

namespace {

namespace fs = std::filesystem;

// Overwrites the first byte of `path` in place: the same inode and size.
void OverwriteALetter(const std::string& path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    char first = 0;
    file.get(first);
    file.seekp(0);
    file.put(first == 'x' ? 'y' : 'x');
}

// The record at `path` as the version before wrote it: what identifies a
// file without its modification time, a delivery XML without its bytes.
void AsTheVersionBefore(const std::string& path)
{
    std::string text, older;
    ASSERT_TRUE(platform::ReadLatestVersion(path, text));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#xml-bytes ")) continue;
        if (line.starts_with("#placed-id ") || line.starts_with("#xml-id ")) line.erase(line.rfind(' '));
        older += line + "\n";
    }
    ASSERT_TRUE(platform::WriteVersion(path, older));
}

}  // namespace

// A noted file is the delivery's only while it holds what its record notes:
// the delivery XML its bytes, the placed file its inode, size and
// modification time. A user's edit in place that keeps the inode and size
// (even the modification time), a line appended, a link put at its name, a
// record that cannot prove it: none is taken for the delivery's, and the log
// is told why.
TEST(HandedRecordTest, ANotedFileIsTheDeliverysOnlyWhileItHoldsWhatItsRecordNotes)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const std::string& record)> change;
        bool xmlOnly;  // the placed file is noted by its identity alone, which this keeps
        bool taken;
        const char* why;
    };
    const auto setBack = [](const std::string& file) {
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&, const std::string&) {}, false, true, ""},
        {"a letter overwritten in place", [](const std::string& file, const std::string&) { OverwriteALetter(file); },
         false, false, " is not the file noted"},
        {"a letter overwritten in place, its modification time set back",
         [](const std::string& file, const std::string&) {
             const auto modified = fs::last_write_time(file);
             OverwriteALetter(file);
             fs::last_write_time(file, modified);
         },
         true, false, " is not the file noted"},
        {"a line appended",
         [](const std::string& file, const std::string&) { std::ofstream(file, std::ios::app) << "<!-- mine -->\n"; },
         false, false, " is not the file noted"},
        {"a link to a copy of it put at its name",
         [](const std::string& file, const std::string&) {
             fs::copy_file(file, file + ".copy");
             fs::remove(file);
             fs::create_symlink(file + ".copy", file);
         },
         false, false, " is a symbolic link, not the program's file"},
        {"its record as the version before wrote it",
         [](const std::string&, const std::string& record) { AsTheVersionBefore(record); }, false, false,
         " was noted without what identifies it (an older record)"},
    };
    for (const Case& c : cases) {
        for (const bool xml : {false, true}) {
            if (c.xmlOnly && !xml) continue;
            SCOPED_TRACE(std::string(c.name) + (xml ? ", the delivery XML" : ", the placed file"));
            TempDir home;
            DownloadItem item;
            item.MediaValueID = 4711;
            item.temporary_path = home / "data/tmp/song.wav_0123";
            item.delivery_reply = "<Audio><MediaValueID>4711</MediaValueID></Audio>";
            RecordHandedDelivery(home.path(), item);
            const std::string folder = home / "audio", placed = folder + "/song.wav", xmlPath = folder + "/song.xml";
            fs::create_directories(folder);
            plenk::test::WriteFile(placed, "RIFF the placed delivery");
            // The XML as the delivery writes it: its bytes noted before the write.
            std::string error;
            ASSERT_EQ(HandedCopies(home.path(), item)
                          .WriteNew(kHandedXml, xmlPath, "<Asset><FileLocation>" + placed + "</FileLocation></Asset>\n",
                                    &error),
                      xmlPath)
                << error;
            // Written a while ago: an edit now is sure to change the modification time.
            setBack(placed);
            setBack(xmlPath);
            RecordHandedStep(home.path(), item, kHandedDescribed, placed, xmlPath);
            const std::string record = home / "data/processing/4711.delivery";
            c.change(xml ? xmlPath : placed, record);

            // The next start's item, from the record alone.
            HandedRecord read;
            ASSERT_TRUE(ReadHandedRecord(record, read));
            DownloadItem next;
            next.MediaValueID = 4711;
            next.handed_step = read.step;
            HandedRecordNotes::Placed(next) = read.placed;
            HandedRecordNotes::Xml(next) = read.xml;
            HandedCopies copies(home.path(), next);
            const HandedCopies::NotedPlace noted = xml ? copies.Xml({folder}) : copies.Placed({folder});
            EXPECT_EQ(noted.path, c.taken ? (xml ? xmlPath : placed) : std::string());
            EXPECT_EQ(noted.why, c.taken ? std::string() : (xml ? xmlPath : placed) + c.why);
        }
    }
}
