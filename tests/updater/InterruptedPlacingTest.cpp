// A placing killed (SIGKILL) after any of its renames, then the recovery that
// PLENKAPP and PLENKAPPUpdate run first at start: the installation is all
// old again, nothing of the update is left below data/tmp, and the program
// starts.
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "core/util/InterruptedUpdate.h"
#include "platform/fs/TempFile.h"
#include "tests/updater/UpdateServer.h"
#include "updater/logic/UpdatePlacement.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// md5sum of every file below the home folder but data/tmp.
std::string InstalledDigests(const std::string& home)
{
    return RunCommand("cd '" + home +
                      "' && find . -path ./data/tmp -prune -o -type f -print0 | sort -z | xargs -0 md5sum 2>&1");
}

// Files left below a folder (names relative to it), one a line.
std::string FilesBelow(const std::string& folder)
{
    return RunCommand("cd '" + folder + "' && find . -type f | sort");
}

class InterruptedPlacingTest : public ::testing::Test {
protected:
    // Four installed files and an update that replaces each of them.
    void SetUp() override
    {
        WriteFile(m_home / "PLENKAPP", "#!/bin/sh\necho old\n");
        chmod((m_home / "PLENKAPP").c_str(), 0755);
        WriteFile(m_home / "libQelDll.so", "old library");
        WriteFile(m_home / "TranscoderPresets.xml", "<presets>old</presets>");
        ASSERT_TRUE(WriteConfigValues(m_home.path(), {{"host", "user.host"}, {"proxy_pwd", "user secret"}}));
        for (const auto& [name, bytes] : m_delivered) m_files.push_back({static_cast<std::int64_t>(bytes.size()), name});
        Deliver();
    }
    // The downloaded files, as the download leaves them.
    void Deliver()
    {
        fs::create_directories(m_folder);
        for (const auto& [name, bytes] : m_delivered) WriteFile(m_folder + "/" + name, bytes);
    }

    // Places the update in a child process that kills itself after `moves`
    // renames; true when it was killed.
    bool PlaceKilledAfter(int moves)
    {
        const pid_t child = fork();
        if (child == 0) {
            setenv("PLENK_TEST_PLACING_KILL_AFTER", std::to_string(moves).c_str(), 1);
            UpdatePlacement placement(m_home.path(), m_folder, [](const std::string&) {});
            _exit(placement.Place(m_files) ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    UpdaterHome m_home;
    std::string m_folder = m_home / "data/tmp/5.1.0";
    const std::vector<std::pair<std::string, std::string>> m_delivered = {
        {"PLENKAPP", "#!/bin/sh\necho new\n"},
        {"libQelDll.so", "new library"},
        {"config.xml", DefaultSettingsFileText()},
        {"TranscoderPresets.xml", "<presets>new</presets>"},
    };
    std::vector<UpdateFileEntry> m_files;
};

}  // namespace

TEST_F(InterruptedPlacingTest, AKillAfterAnyRenameIsUndoneAtTheNextStart)
{
    const std::string old = InstalledDigests(m_home.path());
    const std::string delivered = FilesBelow(m_folder);
    // Four files, each first moved aside, then replaced: eight renames.
    for (int moves = 1; moves <= 8; ++moves) {
        SCOPED_TRACE("killed after rename " + std::to_string(moves));
        ASSERT_TRUE(PlaceKilledAfter(moves));
        EXPECT_NE(InstalledDigests(m_home.path()), old) << "the kill came half-way";

        EXPECT_EQ(RecoverInterruptedUpdate(m_home.path()), UpdateRecovery::Restored);
        EXPECT_EQ(InstalledDigests(m_home.path()), old);
        EXPECT_EQ(RunCommand("'" + (m_home / "PLENKAPP") + "'"), "old\n");
        EXPECT_FALSE(fs::exists(m_home / "data/tmp/rollback"));
        EXPECT_EQ(RecoverInterruptedUpdate(m_home.path()), UpdateRecovery::Nothing) << "undone once";

        // The start-up sweep takes the private merged settings copy.
        platform::RemoveTempLeftovers(m_home / "data/tmp");
        EXPECT_EQ(RunCommand("grep -rl 'user secret' '" + m_folder + "'"), "") << FilesBelow(m_folder);

        Deliver();  // as a new download would
    }
    ASSERT_EQ(FilesBelow(m_folder), delivered);
    UpdatePlacement placement(m_home.path(), m_folder, [](const std::string&) {});
    ASSERT_TRUE(placement.Place(m_files));
    EXPECT_EQ(RunCommand("'" + (m_home / "PLENKAPP") + "'"), "new\n");
    EXPECT_EQ(ReadSetting(m_home.path(), SettingKeyOf(&AgentSettings::host)), "user.host");
    EXPECT_EQ(RecoverInterruptedUpdate(m_home.path()), UpdateRecovery::Nothing);
}

TEST_F(InterruptedPlacingTest, ARecordThatCannotBeReadIsReportedAndNothingIsTouched)
{
    fs::create_directories(m_home / "data/tmp/rollback");
    const std::string old = InstalledDigests(m_home.path());
    for (const char* record : {"something else\n", "PLENK placing 1\n../outside\t\tdata/tmp/x\n"}) {
        WriteFile(m_home / "data/tmp/rollback/placing.record", record);
        EXPECT_EQ(RecoverInterruptedUpdate(m_home.path()), UpdateRecovery::Failed);
        EXPECT_EQ(InstalledDigests(m_home.path()), old);
    }
    // A rollback folder without a record is what a completed placing left.
    fs::remove(m_home / "data/tmp/rollback/placing.record");
    EXPECT_EQ(RecoverInterruptedUpdate(m_home.path()), UpdateRecovery::Nothing);
    EXPECT_FALSE(fs::exists(m_home / "data/tmp/rollback"));
    // No home folder: nothing is looked at.
    EXPECT_EQ(RecoverInterruptedUpdate(m_home / "missing"), UpdateRecovery::Nothing);
}
