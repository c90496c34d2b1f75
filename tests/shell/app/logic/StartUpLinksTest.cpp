// A home whose temporary or log folder a link leads elsewhere (another disk,
// a shared folder), and lock names that a link or a FIFO took: the start
// removes only what the program made there and makes nothing outside.
#include "core/util/InterruptedUpdate.h"
#include "core/util/UpdaterHandOver.h"
#include "core/util/Utility.h"
#include "shell/app/logic/UpdaterWatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

namespace {

// The log lines holding `text`.
std::vector<std::string> LinesWith(const LogCapture& log, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

mode_t EntryType(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

void Link(const std::string& target, const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at; }

}  // namespace

// Each folder the start empties, in turn a link to a folder outside the home
// that holds a user's files and folder, links of the user's, and the
// program's temporary files: only those go (a link among them as a link, its
// target kept), the rest is named once in the log. The home's own folders
// are emptied as ever.
TEST(StartUpLinksTest, AFolderALinkLeadsElsewhereLosesOnlyTheProgramsTemporaryFiles)
{
    const std::vector<std::string> emptied = {"data/tmp", "data/tmp/copy", "data/tmp/upload", "data/tmp/upload/chunk"};
    for (const std::string& linked : emptied) {
        SCOPED_TRACE(linked);
        TempDir home, outside, elsewhere;
        std::vector<std::string> own;
        for (const std::string& folder : emptied) {
            if (folder == linked) {
                fs::create_directories(fs::path(home / folder).parent_path());
                Link(outside.path(), home / folder);
            } else if (!folder.starts_with(linked + "/")) {
                fs::create_directories(home / folder);
                WriteFile(home / (folder + "/left.wav"), "a download");
                own.push_back(home / (folder + "/left.wav"));
            }
        }
        WriteFile(outside / "keep.txt", "the user's");
        WriteFile(outside / "photos/p.jpg", "the user's");
        WriteFile(outside / ".a.wav.plenk-tmp.AbCdEf", "a killed copy");
        WriteFile(elsewhere / "target.txt", "the user's");
        WriteFile(elsewhere / "own.txt", "what a link of the program's form points at");
        Link(elsewhere / "target.txt", outside / "notes.lnk");
        Link(elsewhere / "own.txt", outside / ".b.wav.plenk-tmp.GhIjKl");

        LogCapture log;
        std::optional<platform::FileLock> lock;
        CleanUpHomeAtStartUp(home.path(), lock, milliseconds(20), milliseconds(200));

        EXPECT_EQ(ReadFile(outside / "keep.txt"), "the user's");
        EXPECT_TRUE(fs::exists(outside / "photos/p.jpg"));
        EXPECT_EQ(EntryType(outside / "notes.lnk"), S_IFLNK);
        EXPECT_FALSE(fs::exists(outside / ".a.wav.plenk-tmp.AbCdEf"));
        EXPECT_EQ(EntryType(outside / ".b.wav.plenk-tmp.GhIjKl"), 0u) << "the link itself goes";
        EXPECT_EQ(ReadFile(elsewhere / "target.txt"), "the user's");
        EXPECT_TRUE(fs::exists(elsewhere / "own.txt")) << "never the file a link points at";
        for (const std::string& file : own) EXPECT_FALSE(fs::exists(file)) << file;
        const std::vector<std::string> said = LinesWith(log, "keep.txt");
        EXPECT_EQ(said.size(), 1u) << log.all();
        if (said.size() != 1) continue;
        EXPECT_NE(said[0].find("notes.lnk"), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("a link leads there"), std::string::npos) << said[0];
    }
}

// data/tmp a link to a folder on another disk that holds what a failed
// encrypted delivery left (the download kept by its name, its part and its
// plain file) beside a user's file: the program's files go as they would
// from the home's own data/tmp; the user's stays and is named.
TEST(StartUpLinksTest, ALinkedTemporaryFolderLosesTheDownloadsTheProgramLeftThere)
{
    TempDir home, outside;
    fs::create_directories(home / "data");
    Link(outside.path(), home / "data/tmp");
    const std::string part = "old.mp4.plenk_" + CreateGuidText();
    const std::vector<std::string> programs = {"old.mp4.plenk", part, part + ".plain.mp4"};
    for (const std::string& name : programs) WriteFile(outside / name, "a video");
    WriteFile(outside / "keep.txt", "the user's");

    LogCapture log;
    std::optional<platform::FileLock> lock;
    CleanUpHomeAtStartUp(home.path(), lock, milliseconds(20), milliseconds(200));

    for (const std::string& name : programs) EXPECT_FALSE(fs::exists(outside / name)) << name << "\n" << log.all();
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "the user's");
    const std::vector<std::string> said = LinesWith(log, "Kept ");
    ASSERT_EQ(said.size(), 1u) << log.all();
    EXPECT_NE(said[0].find("keep.txt"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("its temporary files and downloads"), std::string::npos) << said[0];
    for (const std::string& name : programs) EXPECT_EQ(said[0].find(name), std::string::npos) << said[0];
}

// data/logs a link to a folder of the user's: the day logs past their time
// go by their names, every other ".log" stays, named once; the home's own
// data/logs loses its old day logs as ever.
TEST(StartUpLinksTest, OldDayLogsGoFromALinkedLogFolderAndTheUsersLogsStay)
{
    struct Case {
        const char* name;
        bool linked;
        std::vector<std::string> left;
    } cases[] = {
        {"data/logs a link", true, {"2020-01-01 notes.log", "2020-01-01.log.log", "notes.log", "today.log"}},
        {"the home's own data/logs", false, {"notes.log", "today.log"}},
    };
    const std::time_t now = std::time(nullptr);
    char today[32];
    std::strftime(today, sizeof today, "%Y-%m-%d.log", std::localtime(&now));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home, outside;
        fs::create_directories(home / "data");
        if (c.linked)
            Link(outside.path(), home / "data/logs");
        else
            fs::create_directories(home / "data/logs");
        for (const char* name : std::initializer_list<const char*>{"2020-01-01.log", "2020-01-01 notes.log",
                                                                   "2020-01-01.log.log", "notes.log", today})
            WriteFile(home / (std::string("data/logs/") + name), "x");

        LogCapture log;
        DeleteOldLogFiles(home.path(), 3, now);

        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(home / "data/logs/"))
            left.push_back(entry.path().filename() == today ? "today.log" : entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        const std::vector<std::string> said = LinesWith(log, "notes.log");
        if (!c.linked) {
            EXPECT_TRUE(said.empty()) << log.all();
            continue;
        }
        EXPECT_EQ(said.size(), 1u) << log.all();
        if (said.size() != 1) continue;
        EXPECT_NE(said[0].find("Kept 2020-01-01 notes.log, 2020-01-01.log.log, notes.log in "), std::string::npos)
            << said[0];
        EXPECT_NE(said[0].find("a link leads there"), std::string::npos) << said[0];
    }
}

// The home's in-use lock and the update placings' lock, their names taken by
// a link to nowhere, a link to a file elsewhere or a FIFO: no lock is made
// through the link (its target stays as it was), nothing waits, and the log
// says why the lock could not be had; the start then leaves the temporary
// files as it does while an updater holds the lock, and a recovery touches
// nothing of the interrupted update.
TEST(StartUpLinksTest, ALockIsNeverMadeThroughALinkAndOneThatCannotBeHadIsSaid)
{
    struct Holder {
        const char* name;
        std::function<std::string(const std::string& home)> lockPath;
        // What the start does with the lock.
        std::function<void(const std::string& home)> start;
    };
    const Holder holders[] = {
        {"the home's in-use lock", HomeInUseLockPath,
         [](const std::string& home) {
             std::optional<platform::FileLock> lock;
             EXPECT_FALSE(CleanUpHomeAtStartUp(home, lock, milliseconds(20), milliseconds(200)));
             EXPECT_FALSE(lock && lock->locked());
         }},
        {"the update placings' lock", [](const std::string& home) { return PlacingRecord(home).LockPath(); },
         [](const std::string& home) {
             EXPECT_EQ(
                 RecoverInterruptedUpdate(
                     home, [](const std::string& line) { WriteLogInfo(line, PLENK_LOCATION("StartUpLinksTest")); }),
                 UpdateRecovery::Nothing);
         }},
    };
    struct Taker {
        const char* name;
        std::function<void(const std::string& at, const std::string& elsewhere)> make;
        const char* said;
    };
    const Taker takers[] = {
        {"a link to nowhere",
         [](const std::string& at, const std::string& elsewhere) { Link(elsewhere + "/x.lock", at); },
         " is a link; a lock file is made only in its own folder"},
        {"a link to a file elsewhere",
         [](const std::string& at, const std::string& elsewhere) {
             WriteFile(elsewhere + "/x.lock", "the user's");
             Link(elsewhere + "/x.lock", at);
         },
         " is a link; a lock file is made only in its own folder"},
        {"a FIFO", [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         " is a FIFO, not a regular file"},
    };
    for (const Holder& holder : holders)
        for (const Taker& taker : takers) {
            SCOPED_TRACE(std::string(holder.name) + ", " + taker.name);
            TempDir home, elsewhere;
            const std::string lockPath = holder.lockPath(home.path());
            fs::create_directories(home / "data/tmp/rollback");  // an interrupted update's kept files
            WriteFile(home / "data/tmp/rollback/kept.bin", "kept");
            WriteFile(home / "data/tmp/left.wav", "a download");
            taker.make(lockPath, elsewhere.path());
            const bool existed = fs::exists(elsewhere / "x.lock");

            LogCapture log;
            holder.start(home.path());

            EXPECT_EQ(fs::exists(elsewhere / "x.lock"), existed) << "nothing made through the link";
            if (existed) {
                EXPECT_EQ(ReadFile(elsewhere / "x.lock"), "the user's");
            }
            EXPECT_TRUE(log.contains("cannot be taken: " + lockPath + taker.said)) << log.all();
            EXPECT_TRUE(fs::exists(home / "data/tmp/rollback/kept.bin"));
            EXPECT_TRUE(fs::exists(home / "data/tmp/left.wav"));
        }
}
