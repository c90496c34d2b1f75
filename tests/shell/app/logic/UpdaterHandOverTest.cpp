#include "download/processing/HandedDeliveries.h"
#include "platform/process/OwnProcesses.h"
#include "platform/process/Spawn.h"
#include "shell/app/logic/UpdaterLaunch.h"
#include "shell/app/logic/UpdaterWatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace plenk;
using namespace plenk::test;
using std::chrono::milliseconds;

namespace {
// A stand-in updater: the system's sleep under the updater's name.
pid_t StartStandInUpdater(const std::string& folder, const char* seconds)
{
    const std::string program = folder + "/" + kUpdaterProgram;
    RunCommand("cp /bin/sleep '" + program + "'");
    return platform::SpawnProcess({program, seconds});
}

std::string ReadProcFile(pid_t pid, const char* name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}
}  // namespace

TEST(UpdaterHandOverTest, StartUpWaitsForTheUpdaterThenMovesTheNewOneAndEmptiesTmp)
{
    TempDir home;
    TempDir running;
    for (const char* folder : {"/data/tmp/copy", "/data/tmp/upload/chunk", "/data/tmp/upload/ASPERA"})
        RunCommand("mkdir -p '" + home.path() + folder + "'");
    WriteFile(home / "PLENKAPPUpdate", "old updater");
    WriteFile(home / "data/tmp/PLENKAPPUpdate", "new updater");
    ASSERT_TRUE(RecordStagedUpdater(home.path(), 11));  // staged whole by a completed update
    for (const char* file : {"data/tmp/a.part", "data/tmp/copy/b", "data/tmp/upload/c", "data/tmp/upload/chunk/d"})
        WriteFile(home / file, "x");
    WriteFile(home / "data/tmp/upload/ASPERA/keep", "resumable");

    // Timed from the updater's start: it runs 1.5 s however slowly the look-up below goes.
    const auto start = std::chrono::steady_clock::now();
    const pid_t updater = StartStandInUpdater(running.path(), "1.5");
    ASSERT_GT(updater, 0);
    const std::vector<pid_t> found = platform::FindOwnProcesses("plenkappupdate");  // case ignored
    EXPECT_NE(std::find(found.begin(), found.end(), updater), found.end());
    std::thread reaper([updater] { waitpid(updater, nullptr, 0); });

    EXPECT_TRUE(CleanUpHomeTempFolders(home.path(), milliseconds(50)));
    const auto waited = std::chrono::steady_clock::now() - start;
    reaper.join();
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    const std::vector<pid_t> after = platform::FindOwnProcesses(kUpdaterProgram);
    EXPECT_EQ(std::find(after.begin(), after.end(), updater), after.end());

    EXPECT_EQ(ReadFile(home / "PLENKAPPUpdate"), "new updater");
    struct stat st {};
    ASSERT_EQ(stat((home / "PLENKAPPUpdate").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(RunCommand("cd '" + home.path() + "/data/tmp' && find . -type f | sort"), "./upload/ASPERA/keep\n");
    EXPECT_EQ(RunCommand("cd '" + home.path() + "/data/tmp' && find . -type d | sort"),
              ".\n./copy\n./upload\n./upload/ASPERA\n./upload/chunk\n");

    // Nothing delivered, nothing running: the old updater stays.
    EXPECT_FALSE(CleanUpHomeTempFolders(home.path(), milliseconds(50)));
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
    RecordHandedDelivery(home.path(), item);
    for (const char* file : {"data/tmp/song.wav.plenk_0A1B", "data/tmp/song.wav.plenk",
                             "data/tmp/song.wav.plenk_0A1B.plain.wav", "data/tmp/other.wav_0C2D",
                             "data/tmp/Update 2026/PLENKAPP", "data/tmp/Update 2026/lib/liblogger.so",
                             "data/tmp/rollback/0", "data/tmp/upload/ASPERA/keep"})
        WriteFile(home / file, "x");
    const std::string files = "cd '" + home.path() + "/data/tmp' && find . -type f | sort";

    CleanUpHomeTempFolders(home.path(), milliseconds(50));
    EXPECT_EQ(RunCommand(files), "./rollback/0\n./song.wav.plenk\n./song.wav.plenk_0A1B\n"
                                 "./song.wav.plenk_0A1B.plain.wav\n./upload/ASPERA/keep\n");
    EXPECT_FALSE(std::filesystem::exists(home / "data/tmp/Update 2026"));
    EXPECT_TRUE(log.contains("PLENK Manager: DLGAgent: Removed the folder Update 2026 that an unfinished update left"));

    ForgetHandedDelivery(home.path(), item);
    CleanUpHomeTempFolders(home.path(), milliseconds(50));
    EXPECT_EQ(RunCommand(files), "./rollback/0\n./upload/ASPERA/keep\n");
}

TEST(UpdaterHandOverTest, AnotherUsersProgramOfTheNameIsNotWaitedFor)
{
    if (getuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
    // A folder the other user may enter, holding sleep under the updater's name.
    char folder[] = "/tmp/plenk-other-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    chmod(folder, 0755);
    const std::string program = std::string(folder) + "/" + kUpdaterProgram;
    RunCommand("cp /bin/sleep '" + program + "' && chmod 755 '" + program + "'");
    const pid_t other =
        platform::SpawnProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program, "20"});
    ASSERT_GT(other, 0);
    // Once it runs under the other user's name, this user's look-up passes it by.
    for (int i = 0; i < 100 && RunCommand("ps -o comm= -p " + std::to_string(other)) != "PLENKAPPUpdate\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(RunCommand("ps -o comm= -p " + std::to_string(other)), "PLENKAPPUpdate\n");
    const std::vector<pid_t> found = platform::FindOwnProcesses(kUpdaterProgram);
    EXPECT_EQ(std::find(found.begin(), found.end(), other), found.end());
    EXPECT_TRUE(platform::WaitForOwnProcessesToEnd(kUpdaterProgram, milliseconds(50), milliseconds(2000)));
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    RunCommand("rm -rf '" + std::string(folder) + "'");
}

TEST(UpdaterHandOverTest, ADeliveredUpdaterWithoutAWholeStagingIsRemoved)
{
    // No record (an update that did not complete), or a file of another size than recorded.
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded);
        LogCapture log;
        TempDir home;
        RunCommand("mkdir -p '" + home.path() + "/data/tmp'");
        WriteFile(home / "PLENKAPPUpdate", "old updater");
        WriteFile(home / "data/tmp/PLENKAPPUpdate", "new upd");
        if (recorded) ASSERT_TRUE(RecordStagedUpdater(home.path(), 11));
        EXPECT_FALSE(CleanUpHomeTempFolders(home.path(), milliseconds(50)));
        EXPECT_EQ(ReadFile(home / "PLENKAPPUpdate"), "old updater");
        EXPECT_EQ(RunCommand("cd '" + home.path() + "/data/tmp' && find . -type f"), "");
        EXPECT_TRUE(log.contains("Removed a new updater that no completed update staged whole")) << log.all();
    }
}

TEST(UpdaterHandOverTest, AnUpdaterThatDoesNotEndIsWaitedForOnlyUpToTheLimit)
{
    LogCapture log;
    TempDir home;
    TempDir running;
    RunCommand("mkdir -p '" + home.path() + "/data/tmp'");
    WriteFile(home / "data/tmp/PLENKAPPUpdate", "new updater");
    ASSERT_TRUE(RecordStagedUpdater(home.path(), 11));
    const pid_t updater = StartStandInUpdater(running.path(), "30");
    ASSERT_GT(updater, 0);
    EXPECT_FALSE(CleanUpHomeTempFolders(home.path(), milliseconds(50), milliseconds(300)));
    kill(updater, SIGTERM);
    waitpid(updater, nullptr, 0);
    // The running updater's files stay for a later start.
    EXPECT_EQ(ReadFile(home / "data/tmp/PLENKAPPUpdate"), "new updater");
    EXPECT_TRUE(log.contains("The updater still runs; its files are left for the next start")) << log.all();
}

TEST(UpdaterHandOverTest, TheTokenTravelsInTheEnvironmentNeverOnTheCommandLine)
{
    TempDir home;
    WriteFile(home / "PLENKAPPUpdate", "#!/bin/sh\nsleep 3\n");
    chmod((home / "PLENKAPPUpdate").c_str(), 0755);
    const std::string token = "9F1C2B3A-1111-2222-3333-444455556666";

    const pid_t automatic = StartUpdater(home.path(), UpdaterMode::AutomaticUpdate, token);
    ASSERT_GT(automatic, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string cmdline = ReadProcFile(automatic, "cmdline");
    EXPECT_NE(cmdline.find(std::string("-ag") + '\0'), std::string::npos);
    EXPECT_EQ(cmdline.find(token), std::string::npos);
    EXPECT_NE(ReadProcFile(automatic, "environ").find("PLENK_AGENT_TOKEN=" + token), std::string::npos);

    const pid_t installer = StartUpdater(home.path(), UpdaterMode::InstallerDownload, token);
    ASSERT_GT(installer, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(ReadProcFile(installer, "cmdline").find("-mu"), std::string::npos);
    EXPECT_EQ(ReadProcFile(installer, "environ").find(token), std::string::npos);
    kill(automatic, SIGTERM);
    kill(installer, SIGTERM);

    EXPECT_EQ(StartUpdater(home / "missing", UpdaterMode::InstallerDownload, {}), -1);
}

TEST(UpdaterHandOverTest, TheUpdaterIsFoundBesideTheProgramThenInTheHomeFolder)
{
    TempDir program, home;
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
    EXPECT_EQ(FindUpdaterProgram(program.path(), ""), program / "PLENKAPPUpdate");

    LogCapture log;
    EXPECT_EQ(StartUpdater(home / "missing", UpdaterMode::AutomaticUpdate, "TOKEN"), -1);
    EXPECT_TRUE(log.contains("Could not start the updater")) << log.all();
}
