// The clean-ups never run outside a resolved home folder: an empty home made
// "<home>/data/tmp" the root's "/data/tmp", a relative one a folder of
// wherever the program was started.
#include "core/settings/AgentSettings.h"
#include "core/util/Utility.h"
#include "core/util/WriterLeftovers.h"
#include "shell/app/logic/AutoDelete.h"
#include "shell/app/logic/UpdaterWatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

namespace {

// The files every clean-up would take below `home`.
const char* const kCleanable[] = {"data/logs/2000-01-01.log",
                                  "data/tmp/left.wav",
                                  "data/tmp/copy/c.wav",
                                  "data/tmp/upload/u.wav",
                                  "data/tmp/upload/chunk/1",
                                  "data/tmp/.a.wav.plenk-tmp.AbCdEf",
                                  "audio/old.wav"};

class CleanUpWithoutHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A relative home resolves against the working folder: a temporary one here.
        ASSERT_TRUE(getcwd(m_saved, sizeof m_saved));
        ASSERT_EQ(chdir(m_cwd.path().c_str()), 0);
        for (const char* file : kCleanable) WriteFile(m_cwd / (std::string("rel/") + file), "x");
    }
    void TearDown() override { EXPECT_EQ(chdir(m_saved), 0); }

    // Every clean-up the program runs, on settings whose home is `home`.
    static void CleanUpEverything(const std::string& home)
    {
        AgentSettings settings;
        settings.home_folder = home;
        settings.audio_download_folder = home + "/audio";
        settings.auto_delete_frequency = 1;
        settings.auto_delete_last_run_date = FormatRunDate(std::time(nullptr) - 400 * 86400);
        DeleteOldLogFiles(home, 1);
        std::optional<platform::FileLock> lock;
        EXPECT_FALSE(CleanUpHomeAtStartUp(home, lock, milliseconds(20), milliseconds(200)));
        EXPECT_FALSE(lock) << "no lock file below an unresolved home";
        EXPECT_FALSE(CleanUpHomeTempFolders(home));
        EXPECT_EQ(RemoveWriterLeftovers(settings), 0);
        EXPECT_FALSE(RunAutoDelete(settings, std::time(nullptr) + 400 * 86400)) << "no run without a home";
        DeleteFolderFiles(home, "data/tmp/");
    }

    TempDir m_cwd;
    char m_saved[4096] = {};
    LogCapture m_log;
};

TEST_F(CleanUpWithoutHomeTest, NothingIsDeletedBelowAnUnresolvedHome)
{
    for (const char* home : {"", "rel", "./rel", "/nonexistent-plenk-home"}) {
        SCOPED_TRACE(std::string("home \"") + home + "\"");
        CleanUpEverything(home);
        for (const char* file : kCleanable) EXPECT_TRUE(fs::exists(m_cwd / (std::string("rel/") + file))) << file;
    }
    EXPECT_TRUE(m_log.contains("No home folder; no temporary folder cleaned up"));

    // The same home, resolved: the clean-ups do their work.
    const std::string home = m_cwd / "rel";
    DeleteOldLogFiles(home, 1);
    CleanUpHomeTempFolders(home);
    EXPECT_FALSE(fs::exists(home + "/data/logs/2000-01-01.log"));
    EXPECT_FALSE(fs::exists(home + "/data/tmp/left.wav"));
}

}  // namespace
