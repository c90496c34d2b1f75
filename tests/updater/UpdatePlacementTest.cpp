// Placing the files of an update: modes by content, all files or none.
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "core/util/UpdaterHandOver.h"
#include "tests/updater/UpdateServer.h"
#include "updater/logic/UpdatePlacement.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// Gives the permission bits with set-id and sticky bits. A path that cannot be examined gives 0,
// so an expected 0755 also fails when the file is missing.
unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

// md5sum of every file below the home folder but data/tmp.
std::string InstalledDigests(const std::string& home)
{
    // Folders are printed along with files. md5sum cannot digest a folder and complains about it
    // by name, and 2>&1 keeps that complaint in the text, so an added or removed folder changes
    // the result too. Sorting makes two runs comparable. Modes are not part of the result.
    return RunCommand("cd '" + home +
                      "' && find . -path ./data/tmp -prune -o -print0 | sort -z | xargs -0 md5sum 2>&1");
}

// Holds one home folder and one download folder below its data/tmp, which InstalledDigests leaves
// out. A test fills the folder through Downloaded, hands the entries to Place and then reads the
// reported lines through Log. Lines pile up over several Place calls until m_log is cleared.
class UpdatePlacementTest : public ::testing::Test {
protected:
    // Puts a downloaded file into the update folder; its dictionary entry.
    UpdateFileEntry Downloaded(const std::string& name, const std::string& bytes)
    {
        fs::create_directories(m_folder);
        WriteFile(m_folder + "/" + name, bytes);
        // The listed size is that of the bytes given here. A test that later alters the file on
        // disk thereby makes it disagree with its entry: "new b" is listed with 5 bytes and fails
        // once cut to 3.
        return {static_cast<std::int64_t>(bytes.size()), name};
    }
    bool Place(const std::vector<UpdateFileEntry>& files)
    {
        UpdatePlacement placement(m_home.path(), m_folder, [this](const std::string& line) { m_log.push_back(line); });
        return placement.Place(files);
    }
    std::string Log() const
    {
        std::string text;
        for (const auto& line : m_log) text += line + "\n";
        return text;
    }

    UpdaterHome m_home;
    // Must stay declared after m_home, because its initializer uses that member.
    std::string m_folder = m_home / "data/tmp/5.1.0";
    std::vector<std::string> m_log;
};

}  // namespace

TEST_F(UpdatePlacementTest, ModesComeFromTheContentAndTheUpdaterIsStagedForTheNextStart)
{
    // Starting from 0644 shows that the 0600 expected below is set by placing and is not simply
    // left over.
    chmod(SettingsFilePath(m_home.path()).c_str(), 0644);
    const std::string elf = ReadFile("/bin/true");
    // One entry for each kind of content: a real ELF program, a script starting with "#!", and a
    // file whose first bytes only resemble ELF. The literal is split after \x7f because the
    // following E would otherwise be read as another hex digit. The settings file is listed in
    // capitals and must still be merged into the installed one.
    const std::vector<UpdateFileEntry> files = {
        Downloaded("PLENKAPP", elf),
        Downloaded("run-helper", "#!/bin/sh\nexit 0\n"),
        Downloaded("libQelDll.so.dat",
                   "\x7f"
                   "EL not quite"),
        Downloaded("CONFIG.XML", DefaultSettingsFileText()),
        Downloaded(kUpdaterProgram, elf),
    };
    ASSERT_TRUE(Place(files)) << Log();
    EXPECT_EQ(ReadFile(m_home / "PLENKAPP"), elf);
    EXPECT_EQ(ModeOf(m_home / "PLENKAPP"), 0755u);
    EXPECT_EQ(ModeOf(m_home / "run-helper"), 0755u);
    EXPECT_EQ(ModeOf(m_home / "libQelDll.so.dat"), 0644u);
    EXPECT_EQ(ModeOf(SettingsFilePath(m_home.path())), 0600u) << "passwords and the pass phrase are inside";
    EXPECT_FALSE(fs::exists(m_home / kUpdaterProgram)) << "a running updater is never replaced";
    EXPECT_EQ(ReadFile(StagedUpdaterPath(m_home.path())), elf);
    EXPECT_TRUE(IsStagedUpdaterWhole(m_home.path()));
    EXPECT_EQ(Log(),
              "PLENK Updater App: Update File: PLENKAPP\n"
              "PLENK Updater App: Update File: run-helper\n"
              "PLENK Updater App: Update File: libQelDll.so.dat\n"
              "PLENK Updater App: Start Update File: CONFIG.XML\n"
              "PLENK Updater App: Compelte Update File: CONFIG.XML\n"
              "PLENK Updater App: Update File: PLENKAPPUpdate\n");
    // Placing uses up the downloads: each staged file has left the folder by the end, the
    // delivered settings and the updater included.
    EXPECT_TRUE(fs::is_empty(m_folder));
}

// Each case spoils one thing, then expects Place to return false, the installed files to have
// their earlier content, the reason to be logged, and neither a rollback folder nor a merged
// settings copy to remain.
TEST_F(UpdatePlacementTest, AnyFailureLeavesTheInstallationAsItWas)
{
    // The spoil function runs once the installed files and the downloads are ready but before the
    // digests are taken, so what it changes in the home folder counts as the state to be kept.
    struct Case {
        const char* name;
        std::function<void(const std::string& home, const std::string& folder)> spoil;
        const char* logged;
        bool fullDisk = false;  // while placing, no file may grow past 1 KiB
    };
    // The names do more than label a failure: a name containing "settings" moves config.xml ahead
    // of c.bin in the list, so rewording one can change what its case tests.
    const Case cases[] = {
        {"a folder stands where the third file goes",
         [](const std::string& home, const std::string&) { fs::create_directories(home + "/c.bin"); },
         "Failed to copy: c.bin (something that is not a file stands in its place)"},
        {"the delivered settings file is not XML",
         [](const std::string&, const std::string& folder) {
             // Of the listed size, but no XML.
             WriteFile(folder + "/config.xml", std::string(fs::file_size(folder + "/config.xml"), '<'));
         },
         "Failed to copy: config.xml (settings not merged)"},
        {"a folder stands where the last file goes, after the settings were merged",
         [](const std::string& home, const std::string&) { fs::create_directories(home + "/c.bin"); },
         "Failed to copy: c.bin (something that is not a file stands in its place)"},
        {"a staged file is gone", [](const std::string&, const std::string& folder) { fs::remove(folder + "/c.bin"); },
         "Failed to copy: c.bin (not downloaded)"},
        {"the disk is full when the merged settings are saved",
         [](const std::string& home, const std::string&) {
             WriteConfigValues(home, {{"host", "user.host"}});
         },
         "PLENK Updater App: The merged settings file cannot be saved", true},
        {"a staged file is cut short",
         [](const std::string&, const std::string& folder) { fs::resize_file(folder + "/b.bin", 3); },
         "Failed to copy: b.bin (not of the listed size)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        fs::remove_all(m_folder);
        // An earlier case may have left a folder named c.bin. It is not installed again below, so
        // a and b are replacements while c is a new file.
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) fs::remove_all(m_home / name);
        WriteFile(m_home / "a.bin", "old a");
        WriteFile(m_home / "b.bin", "old b");
        std::vector<UpdateFileEntry> files = {Downloaded("a.bin", "new a"), Downloaded("b.bin", "new b"),
                                              Downloaded("c.bin", "new c")};
        files.push_back(Downloaded("config.xml", DefaultSettingsFileText()));
        // The spoilt file comes third: a, b, c, config.xml, or a, b, config.xml, c.
        if (std::string(c.name).find("settings") != std::string::npos) std::swap(files[2], files[3]);
        // This value marks the user's settings, so that the grep at the end can find any copy of
        // them left in the download folder.
        ASSERT_TRUE(WriteConfigValues(m_home.path(), {{"proxy_pwd", "user secret"}}));
        c.spoil(m_home.path(), m_folder);
        const std::string before = InstalledDigests(m_home.path());

        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        // A write beyond the file size limit raises SIGXFSZ, which would end the test program.
        // Ignored, it leaves the write to fail with an error that the placing code can handle.
        auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.fullDisk) {
            rlimit limited = previous;
            // Only the soft limit is lowered, so it can be raised again without privileges. The
            // 5-byte files still fit under 1024 bytes, which lets the run get as far as the
            // settings.
            limited.rlim_cur = 1024;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        const bool placed = Place(files);
        // Both settings go back before the checks, since the commands started there would inherit
        // them and the next case has to write its files in full.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(placed);
        EXPECT_EQ(InstalledDigests(m_home.path()), before) << Log();
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        EXPECT_FALSE(fs::exists(m_home / "data/tmp/rollback"));
        EXPECT_EQ(RunCommand("grep -rl 'user secret' '" + m_folder + "'"), "") << "no merged settings copy is left";
    }
}
