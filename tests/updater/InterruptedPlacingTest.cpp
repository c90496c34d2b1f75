// A placing stopped from outside at each of its renames (strace's fault
// injection on a placing in a process of its own): killed, it is undone by
// the recovery that PLENKAPP and PLENKAPPUpdate run first at start; failed,
// it rolls back at once. Either way the installation is all old again,
// names of up to 255 bytes included, and nothing of the update is left.
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "core/util/InterruptedUpdate.h"
#include "platform/fs/TempFile.h"
#include "platform/fs/TempSweeps.h"
#include "tests/updater/UpdateServer.h"
#include "updater/logic/UpdatePlacement.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

const std::string kPlaceUpdate = PLENK_BINARY_DIR "/tests/place_update";

// md5sum of every file below the home folder but data/tmp.
std::string InstalledDigests(const std::string& home)
{
    return RunCommand("cd '" + home +
                      "' && find . -path ./data/tmp -prune -o -type f -print0 | sort -z | xargs -0 md5sum 2>&1");
}

// Files left below a folder (names relative to it), one a line.
std::string FilesBelow(const std::string& folder) { return RunCommand("cd '" + folder + "' && find . -type f | sort"); }

// A plain name of exactly `bytes` bytes.
std::string LongName(std::size_t bytes, char letter) { return std::string(bytes - 4, letter) + ".dat"; }

struct PlacingRun {
    bool killed = false;
    int status = -1;  // the placing's exit status when it was not killed
    std::string log;
};

class InterruptedPlacingTest : public ::testing::Test {
protected:
    // Twelve files, some installed before, with names of 253 to 255 bytes
    // in places below and above ten.
    void SetUp() override
    {
        m_delivered = {
            {LongName(255, 'a'), "new a"},
            {LongName(254, 'b'), "new b"},
            {"PLENKAPP", "#!/bin/sh\necho new\n"},
            {"libQelDll.so", "new library"},
            {"config.xml", DefaultSettingsFileText()},
            {"TranscoderPresets.xml", "<presets>new</presets>"},
            {"added.bin", "nothing stood here"},
            {"f7.bin", "new 7"},
            {"f8.bin", "new 8"},
            {"f9.bin", "new 9"},
            {LongName(253, 'k'), "new k"},
            {LongName(255, 'l'), "new l"},
        };
        WriteFile(m_home / "PLENKAPP", "#!/bin/sh\necho old\n");
        chmod((m_home / "PLENKAPP").c_str(), 0755);
        for (const auto& [name, bytes] : m_delivered)
            if (name != "PLENKAPP" && name != "config.xml" && name != "added.bin")
                WriteFile(m_home / name, "old " + name.substr(0, 8));
        ASSERT_TRUE(WriteConfigValues(m_home.path(), {{"host", "user.host"}, {"proxy_pwd", "user secret"}}));
        std::string list;
        for (const auto& entry : m_delivered) list += entry.first + "\n";
        WriteFile(m_list.path() + "/list", list);
        Deliver();
    }
    // The downloaded files, as the download leaves them.
    void Deliver()
    {
        fs::create_directories(m_folder);
        for (const auto& [name, bytes] : m_delivered) WriteFile(m_folder + "/" + name, bytes);
    }

    // Places the update in a process of its own; `inject` is strace's fault
    // for the placing's renames (empty: none).
    PlacingRun Place(const std::string& inject)
    {
        const std::string place = "'" + kPlaceUpdate + "' '" + m_home.path() + "' '" + m_folder + "' '" +
                                  m_list.path() + "/list'";
        PlacingRun run;
        // A sanitizer build's leak check cannot run under strace: it is off there.
        run.log = RunCommand(inject.empty() ? place
                                            : "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -qq -o /dev/null "
                                              "-e inject=rename:" +
                                                  inject + " " + place,
                             &run.status);
        run.killed = run.status == 128 + 9;
        return run;
    }

    UpdaterHome m_home;
    std::string m_folder = m_home / "data/tmp/5.1.0";
    TempDir m_list;
    std::vector<std::pair<std::string, std::string>> m_delivered;
};

}  // namespace

TEST_F(InterruptedPlacingTest, AKillAtAnyRenameIsUndoneAtTheNextStart)
{
    const std::string old = InstalledDigests(m_home.path());
    int renames = 0;
    for (int at = 1; at < 100; ++at) {
        SCOPED_TRACE("killed at rename " + std::to_string(at));
        const PlacingRun run = Place("signal=KILL:when=" + std::to_string(at));
        if (!run.killed) {
            ASSERT_EQ(run.status, 0) << run.log;
            break;  // fewer renames than `at`: the placing ran through
        }
        renames = at;
        std::vector<std::string> log;
        const UpdateRecovery recovery =
            RecoverInterruptedUpdate(m_home.path(), [&log](const std::string& line) { log.push_back(line); });
        // The first rename writes the record: killed there, nothing was moved yet.
        EXPECT_EQ(recovery, at == 1 ? UpdateRecovery::Nothing : UpdateRecovery::Restored);
        EXPECT_EQ(InstalledDigests(m_home.path()), old);
        EXPECT_EQ(RunCommand("'" + (m_home / "PLENKAPP") + "'"), "old\n");
        EXPECT_FALSE(fs::exists(m_home / "data/tmp/rollback"));
        if (at > 1) {
            EXPECT_EQ(log, (std::vector<std::string>{
                               "PLENK Updater App: An interrupted update is undone",
                               "PLENK Updater App: The files of the interrupted update are restored",
                           }));
        }
        EXPECT_EQ(RecoverInterruptedUpdate(m_home.path()), UpdateRecovery::Nothing) << "undone once";

        // The start-up sweep takes the private merged settings copy.
        platform::RemoveTempLeftovers(m_home / "data/tmp", {});
        EXPECT_EQ(RunCommand("grep -rl 'user secret' '" + m_folder + "'"), "") << FilesBelow(m_folder);
        Deliver();  // as a new download would
    }
    // The record, then each of eleven installed files aside and twelve new ones in.
    EXPECT_GE(renames, 1 + 11 + 12);
    EXPECT_EQ(FilesBelow(m_folder), "") << "the placing that ran through took every file";
    EXPECT_EQ(RunCommand("'" + (m_home / "PLENKAPP") + "'"), "new\n");
    for (const auto& [name, bytes] : m_delivered)
        if (name != "config.xml") {
            EXPECT_EQ(ReadFile(m_home / name), bytes) << name;
        }
    EXPECT_EQ(ReadSetting(m_home.path(), SettingKeyOf(&AgentSettings::host)), "user.host");
    EXPECT_EQ(RecoverInterruptedUpdate(m_home.path()), UpdateRecovery::Nothing);
}

TEST_F(InterruptedPlacingTest, TheNextPlacingUndoesAKilledOneFirstAndSaysSo)
{
    ASSERT_TRUE(Place("signal=KILL:when=3").killed);
    Deliver();  // the files come again
    const PlacingRun run = Place("");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log.rfind("PLENK Updater App: An interrupted update is undone\n"
                            "PLENK Updater App: The files of the interrupted update are restored\n",
                            0),
              0u)
        << run.log;
    EXPECT_EQ(RunCommand("'" + (m_home / "PLENKAPP") + "'"), "new\n");
    for (const auto& [name, bytes] : m_delivered)
        if (name != "config.xml") {
            EXPECT_EQ(ReadFile(m_home / name), bytes) << name;
        }
    EXPECT_FALSE(fs::exists(m_home / "data/tmp/rollback"));
}

TEST_F(InterruptedPlacingTest, ARenameThatFailsRollsEverythingBack)
{
    const std::string old = InstalledDigests(m_home.path());
    int failed = 0;
    for (int at = 1; at < 100; ++at) {
        SCOPED_TRACE("rename " + std::to_string(at) + " fails");
        const PlacingRun run = Place("error=EACCES:when=" + std::to_string(at));
        if (run.status == 0) break;  // fewer renames than `at`
        failed = at;
        ASSERT_EQ(run.status, 1) << run.log;
        EXPECT_EQ(InstalledDigests(m_home.path()), old) << run.log;
        EXPECT_FALSE(fs::exists(m_home / "data/tmp/rollback"));
        EXPECT_NE(run.log.find(at == 1 ? "The placing cannot be recorded; nothing is placed"
                                       : "Update rolled back, the installed files are unchanged"),
                  std::string::npos)
            << run.log;
        EXPECT_EQ(RecoverInterruptedUpdate(m_home.path()), UpdateRecovery::Nothing);
        EXPECT_EQ(RunCommand("grep -rl 'user secret' '" + m_folder + "'"), "") << "no merged settings copy is left";
        Deliver();
    }
    EXPECT_GE(failed, 1 + 11 + 12);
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
