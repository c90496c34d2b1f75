#include "download/processing/HandedDeliveries.h"
#include "platform/process/Spawn.h"
#include "shell/app/logic/UpdaterLaunch.h"
#include "shell/app/logic/UpdaterWatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace plenk;
using namespace plenk::test;
using std::chrono::milliseconds;

namespace {
// An updater of `home` while it places files: a process holding the home's
// in-use lock for `seconds`.
pid_t StartStandInUpdater(const std::string& home, const char* seconds)
{
    // The process is called `sleep`, not by the updater's name: the held lock alone makes the
    // start-up wait for it.
    return SpawnHoldingLock(HomeInUseLockPath(home), {"sleep", seconds});
}

// Empty once the process has ended.
std::string ReadProcFile(pid_t pid, const char* name) { return platform::ProcessFile(pid, name).value_or(""); }
}  // namespace

TEST(UpdaterHandOverTest, StartUpWaitsForTheUpdaterThenMovesTheNewOneAndEmptiesTmp)
{
    TempDir home;
    // These folders are emptied but stay, and upload/ASPERA also keeps its file; the two listings
    // at the end check both.
    for (const char* folder : {"/data/tmp/copy", "/data/tmp/upload/chunk", "/data/tmp/upload/ASPERA"})
        RunCommand("mkdir -p '" + home.path() + folder + "'");
    WriteFile(home / "PLENKAPPUpdate", "old updater");
    WriteFile(home / "data/tmp/PLENKAPPUpdate", "new updater");
    // 11 is the byte count of "new updater". The staged file is moved only if its size agrees with
    // this record.
    ASSERT_TRUE(RecordStagedUpdater(home.path(), 11));  // staged whole by a completed update
    for (const char* file : {"data/tmp/a.part", "data/tmp/copy/b", "data/tmp/upload/c", "data/tmp/upload/chunk/d"})
        WriteFile(home / file, "x");
    WriteFile(home / "data/tmp/upload/ASPERA/keep", "resumable");

    // Timed from the updater's start: it runs 1.5 s however slowly the start goes.
    const auto start = std::chrono::steady_clock::now();
    const pid_t updater = StartStandInUpdater(home.path(), "1.5");
    ASSERT_GT(updater, 0);
    std::optional<platform::FileLock> lock;
    EXPECT_TRUE(CleanUpHomeAtStartUp(home.path(), lock, milliseconds(50)));
    // The clock starts before the process does, so a full wait cannot measure less than the 1.5 s
    // sleep. The bound of 1000 ms lies below that and still rules out a start-up that did not
    // wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(1000));
    EXPECT_TRUE(lock && lock->locked()) << "held from the start-up on";
    // The lock goes when the process exits, not when it is reaped, so the start-up could take it
    // before this call. Without the call the ended child would stay a zombie of the test.
    waitpid(updater, nullptr, 0);

    EXPECT_EQ(ReadFile(home / "PLENKAPPUpdate"), "new updater");
    struct stat st {};
    ASSERT_EQ(stat((home / "PLENKAPPUpdate").c_str(), &st), 0);
    // The updater is started as a program, so the move has to leave it runnable as well as give it
    // the new content.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // `find` promises no order; sorting makes the listing comparable as one string.
    EXPECT_EQ(RunCommand("cd '" + home.path() + "/data/tmp' && find . -type f | sort"), "./upload/ASPERA/keep\n");
    EXPECT_EQ(RunCommand("cd '" + home.path() + "/data/tmp' && find . -type d | sort"),
              ".\n./copy\n./upload\n./upload/ASPERA\n./upload/chunk\n");

    // Nothing delivered: the old updater stays.
    EXPECT_FALSE(CleanUpHomeTempFolders(home.path()));
    // The return value tells whether an updater was moved: true in the first run, false in this
    // second one, which finds none in data/tmp and leaves the one already placed.
    EXPECT_EQ(ReadFile(home / "PLENKAPPUpdate"), "new updater");
}

// A delivery handed to processing keeps its file, under each name processing
// gives it, until its outcome; folders an unfinished update left go.
TEST(UpdaterHandOverTest, TheCleanUpKeepsTheFilesOfHandedDeliveriesAndRemovesWhatAnUpdateLeft)
{
    TempDir home;
    LogCapture log;
    DownloadItem item;
    item.MediaValueID = 5;
    item.extension = ".wav";
    item.temporary_path = home / "data/tmp/song.wav.plenk_0A1B";
    // One record protects three names: the temporary path itself, that path without its `_0A1B`
    // ending, and that path with `.plain.wav` added. No record covers other.wav_0C2D, so it goes.
    RecordHandedDelivery(home.path(), item);
    for (const char* file : {"data/tmp/song.wav.plenk_0A1B", "data/tmp/song.wav.plenk",
                             "data/tmp/song.wav.plenk_0A1B.plain.wav", "data/tmp/other.wav_0C2D",
                             "data/tmp/Update 2026/PLENKAPP", "data/tmp/Update 2026/lib/liblogger.so",
                             "data/tmp/rollback/0", "data/tmp/upload/ASPERA/keep"})
        WriteFile(home / file, "x");
    const std::string files = "cd '" + home.path() + "/data/tmp' && find . -type f | sort";

    CleanUpHomeTempFolders(home.path());
    EXPECT_EQ(RunCommand(files), "./rollback/0\n./song.wav.plenk\n./song.wav.plenk_0A1B\n"
                                 "./song.wav.plenk_0A1B.plain.wav\n./upload/ASPERA/keep\n");
    EXPECT_FALSE(std::filesystem::exists(home / "data/tmp/Update 2026"));
    EXPECT_TRUE(log.contains("PLENK Manager: DLGAgent: Removed the folder Update 2026 that an unfinished update left"));

    // With the record forgotten, the same clean-up takes the three song files. rollback/0 and the
    // ASPERA file stay in both runs, since they do not depend on a record.
    ForgetHandedDelivery(home.path(), item);
    CleanUpHomeTempFolders(home.path());
    EXPECT_EQ(RunCommand(files), "./rollback/0\n./upload/ASPERA/keep\n");
}

// An updater of another home folder (another installation, or another
// user's) holds its own lock, whatever its program's name.
TEST(UpdaterHandOverTest, OnlyTheUpdaterOfThisHomeFolderIsWaitedFor)
{
    TempDir home, other, bin;
    // A copy of `sleep` under the updater's program name: a wait that went by process names would
    // take it for this home's updater.
    RunCommand("cp /bin/sleep '" + bin / kUpdaterProgram + "'");
    const pid_t updater = SpawnHoldingLock(HomeInUseLockPath(other.path()), {bin / kUpdaterProgram, "4"});
    ASSERT_GT(updater, 0);
    const auto start = std::chrono::steady_clock::now();
    std::optional<platform::FileLock> lock;
    CleanUpHomeAtStartUp(home.path(), lock, milliseconds(50), milliseconds(3000));
    // The other home's updater runs for 4 s and the limit is 3 s, so waiting for it would take
    // about 3 s. Ending in under 2 s shows that its lock was not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));
    EXPECT_TRUE(lock && lock->locked());
    waitpid(updater, nullptr, 0);  // its own end: no process of the name outlives the test
}

TEST(UpdaterHandOverTest, ADeliveredUpdaterWithoutAWholeStagingIsRemoved)
{
    // No record (an update that did not complete), or a file of another size than recorded.
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded);
        // Log and home are made anew in each pass, so a message or file of the first cannot stand
        // in for the second.
        LogCapture log;
        TempDir home;
        RunCommand("mkdir -p '" + home.path() + "/data/tmp'");
        WriteFile(home / "PLENKAPPUpdate", "old updater");
        WriteFile(home / "data/tmp/PLENKAPPUpdate", "new upd");
        if (recorded) {
            // "new upd" has 7 bytes against the recorded 11, as if the file had been cut short, so
            // a record alone is not enough.
            ASSERT_TRUE(RecordStagedUpdater(home.path(), 11));
        }
        EXPECT_FALSE(CleanUpHomeTempFolders(home.path()));
        EXPECT_EQ(ReadFile(home / "PLENKAPPUpdate"), "old updater");
        EXPECT_EQ(RunCommand("cd '" + home.path() + "/data/tmp' && find . -type f"), "");
        EXPECT_TRUE(log.contains("Removed a new updater that no completed update staged whole")) << log.all();
    }
}

TEST(UpdaterHandOverTest, AnUpdaterThatDoesNotEndIsWaitedForOnlyUpToTheLimit)
{
    LogCapture log;
    TempDir home;
    RunCommand("mkdir -p '" + home.path() + "/data/tmp'");
    WriteFile(home / "data/tmp/PLENKAPPUpdate", "new updater");
    ASSERT_TRUE(RecordStagedUpdater(home.path(), 11));
    const pid_t updater = StartStandInUpdater(home.path(), "3");
    ASSERT_GT(updater, 0);
    std::optional<platform::FileLock> lock;
    // The limit of 300 ms runs out long before the 3 s sleep, so the start-up returns false
    // without moving or deleting anything. `lock` has to be filled even then, because the next
    // check reads through it.
    EXPECT_FALSE(CleanUpHomeAtStartUp(home.path(), lock, milliseconds(50), milliseconds(300)));
    EXPECT_FALSE(lock->locked());
    waitpid(updater, nullptr, 0);
    // The running updater's files stay for a later start.
    EXPECT_EQ(ReadFile(home / "data/tmp/PLENKAPPUpdate"), "new updater");
    EXPECT_TRUE(log.contains("The updater still runs; its files are left for the next start")) << log.all();
}

TEST(UpdaterHandOverTest, TheTokenTravelsInTheEnvironmentNeverOnTheCommandLine)
{
    TempDir home;
    // The script sleeps so that the process is still there when its cmdline and environ are read;
    // an ended one would give empty strings.
    WriteFile(home / "PLENKAPPUpdate", "#!/bin/sh\nsleep 3\n");
    chmod((home / "PLENKAPPUpdate").c_str(), 0755);
    const std::string token = "9F1C2B3A-1111-2222-3333-444455556666";

    const pid_t automatic = StartUpdater(home.path(), UpdaterMode::AutomaticUpdate, token);
    ASSERT_GT(automatic, 0);
    // Until it has started the updater, the child is a copy of this test.
    ASSERT_TRUE(PollUntil([&] { return ReadProcFile(automatic, "cmdline").find("PLENKAPPUpdate") != std::string::npos; }));
    const std::string cmdline = ReadProcFile(automatic, "cmdline");
    // Arguments in cmdline are separated by NUL, so `-ag` with a NUL behind it matches the end of
    // an argument, not the start of a longer one such as `-agx`.
    EXPECT_NE(cmdline.find(std::string("-ag") + '\0'), std::string::npos);
    EXPECT_EQ(cmdline.find(token), std::string::npos);
    EXPECT_NE(ReadProcFile(automatic, "environ").find("PLENK_AGENT_TOKEN=" + token), std::string::npos);

    // The same token is passed in, but this mode must not hand it on: only the automatic update's
    // child finds it in its environment.
    const pid_t installer = StartUpdater(home.path(), UpdaterMode::InstallerDownload, token);
    ASSERT_GT(installer, 0);
    ASSERT_TRUE(PollUntil([&] { return ReadProcFile(installer, "cmdline").find("PLENKAPPUpdate") != std::string::npos; }));
    EXPECT_NE(ReadProcFile(installer, "cmdline").find("-mu"), std::string::npos);
    EXPECT_EQ(ReadProcFile(installer, "environ").find(token), std::string::npos);
    kill(automatic, SIGTERM);
    kill(installer, SIGTERM);

    // A folder without an updater gives -1 in place of a process id, which is why the starts above
    // are checked for a value over 0.
    EXPECT_EQ(StartUpdater(home / "missing", UpdaterMode::InstallerDownload, {}), -1);
}

TEST(UpdaterHandOverTest, TheUpdaterIsFoundBesideTheProgramThenInTheHomeFolder)
{
    TempDir program, home;
    // Each install changes one thing between two searches, so a changed answer can be put down to
    // that step: first nothing is found, then the copy in the home folder, and at last the
    // runnable one beside the program.
    const auto install = [](const std::string& folder, mode_t mode) {
        WriteFile(folder + "/PLENKAPPUpdate", "#!/bin/sh\n");
        chmod((folder + "/PLENKAPPUpdate").c_str(), mode);
    };
    EXPECT_EQ(FindUpdaterProgram(program.path(), home.path()), "");
    install(home.path(), 0755);
    EXPECT_EQ(FindUpdaterProgram(program.path(), home.path()), home / "PLENKAPPUpdate");
    install(program.path(), 0644);  // not runnable: passed over
    EXPECT_EQ(FindUpdaterProgram(program.path(), home.path()), home / "PLENKAPPUpdate");
    install(program.path(), 0755);
    EXPECT_EQ(FindUpdaterProgram(program.path(), home.path()), program / "PLENKAPPUpdate");
    // The search also works without a home folder, as long as the program's own folder has a
    // runnable updater.
    EXPECT_EQ(FindUpdaterProgram(program.path(), ""), program / "PLENKAPPUpdate");

    LogCapture log;
    EXPECT_EQ(StartUpdater(home / "missing", UpdaterMode::AutomaticUpdate, "TOKEN"), -1);
    EXPECT_TRUE(log.contains("Could not start the updater")) << log.all();
}
