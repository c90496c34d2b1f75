/*
 * Checks how the install, download and home folders are found through a machine and a user
 * registry hive, both kept as files. Tests write values through the registry functions, or a hive
 * file by hand, and then call the folder lookups. A failed install or download lookup must return
 * false and leave the caller's string alone. Environment variables and file permissions are
 * changed along the way, so the order of steps within a test matters.
 */
#include "core/settings/Folders.h"
#include "platform/registry/Registry.h"
#include "tests/core/settings/SettingsTestHome.h"
#include "tests/support/LogCapture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenk;
using platform::RegistryHive;

namespace {
// Adds nothing to the shared fixture; it gives these tests their own suite name.
class RegistryFolders : public plenk::test::SettingsTestHome {};
const char* kInstallKey = "Software\\PLENKAPP\\InstallDir";
}  // namespace

TEST_F(RegistryFolders, MachineHiveFirstUserHiveOnlyWithoutTheMachineKey)
{
    // A marker value, so that a failed lookup which cleared or overwrote the string would show.
    std::string folder = "unchanged";
    EXPECT_FALSE(GetInstallDirFromRegistry(folder));
    EXPECT_EQ(folder, "unchanged");

    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::User, kInstallKey, "/home/u/plenk"));
    EXPECT_TRUE(GetInstallDirFromRegistry(folder));
    EXPECT_EQ(folder, "/home/u/plenk");

    // A machine key without a value hides the user hive.
    plenk::test::WriteFile(platform::RegistryFile(RegistryHive::Machine), "[Software\\PLENKAPP\\InstallDir]\n");
    // Reset first, as the string still holds the user hive's folder from the lookup before.
    folder = "unchanged";
    EXPECT_FALSE(GetInstallDirFromRegistry(folder));
    EXPECT_EQ(folder, "unchanged");

    // The user hive still holds /home/u/plenk, so this answer shows that the machine value wins
    // when both are set.
    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::Machine, kInstallKey, "/opt/plenk"));
    EXPECT_TRUE(GetInstallDirFromRegistry(folder));
    EXPECT_EQ(folder, "/opt/plenk");
}

TEST_F(RegistryFolders, ValueOver1024BytesCountsAsNotFound)
{
    std::string folder = "unchanged";
    // The limit is inclusive: 1025 bytes are refused, and the 1024 written over them below are
    // returned whole.
    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::Machine, "Software\\PLENKAPP\\DownloadDir",
                                                    std::string(1025, 'a')));
    EXPECT_FALSE(GetDownloadDirFromRegistry(folder));
    EXPECT_EQ(folder, "unchanged");
    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::Machine, "Software\\PLENKAPP\\DownloadDir",
                                                    std::string(1024, 'a')));
    EXPECT_TRUE(GetDownloadDirFromRegistry(folder));
    EXPECT_EQ(folder.size(), 1024u);
}

TEST_F(RegistryFolders, HomeFolderRule)
{
    EXPECT_EQ(ResolveHomeFolder(), home()) << "PLENK_HOME wins";

    // While this variable is set it decides the result, so it has to go before the registry can be
    // tested.
    unsetenv("PLENK_HOME");
    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::Machine, kInstallKey, home()));
    EXPECT_EQ(ResolveHomeFolder(), home()) << "then the registry's install folder";

    // This folder is never created, so the registered path is passed over and the program's own
    // folder is next.
    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::Machine, kInstallKey, home() + "/gone"));
    // The test program's folder is writable: a self-contained install.
    std::string program;
    ASSERT_TRUE(GetDefaultInstallDir(program));
    EXPECT_EQ(ResolveHomeFolder(), program);
}

TEST_F(RegistryFolders, DownloadFolderFromRegistryOrBelowHome)
{
    std::string folder;
    ASSERT_TRUE(GetDefaultDownloadDir(home(), folder));
    EXPECT_EQ(folder, home() + "/data/download");
    // A base folder that does not exist gives false.
    EXPECT_FALSE(GetDefaultDownloadDir(home() + "/nowhere", folder));

    // The machine hive has no download key in this test, so the user value is reached, and it
    // replaces the default below home.
    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::User, "Software\\PLENKAPP\\DownloadDir", "/srv/dl"));
    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.audio_download_folder, "/srv/dl");
}

// Without HOME and XDG_CONFIG_HOME the user hive is still in the user's own
// home (from the password database), never in the shared /tmp.
TEST_F(RegistryFolders, UserHiveWithoutHomeVariablesIsInThePasswordDatabaseHome)
{
    const char* savedHome = std::getenv("HOME");
    // Copied because the text behind the getenv pointer may not outlive the unsetenv below.
    const std::string home = savedHome ? savedHome : "";
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::RegistryFile(RegistryHive::User),
              std::string(entry->pw_dir) + "/.config/PLENKAPP/registry.ini");
    if (savedHome) setenv("HOME", home.c_str(), 1);
}

// A hive file someone else could have written is not read, with one log line.
TEST_F(RegistryFolders, FileWritableByOthersOrOwnedByAnotherUserIsIgnored)
{
    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::User, kInstallKey, "/home/u/plenk"));
    const std::string file = platform::RegistryFile(RegistryHive::User);
    std::string folder;
    // Shows that the file is accepted before its mode or owner changes, so the refusals below come
    // from those alone.
    ASSERT_TRUE(GetInstallDirFromRegistry(folder));

    // Each case breaks one rule only: 0664 adds group write, 0646 adds write for others but not
    // the group, and 0644 is fine except for the owner.
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
    } cases[] = {
        {"group-writable", 0664, getuid()}, {"world-writable", 0646, getuid()}, {"another user's", 0644, 65534}};
    for (const Case& c : cases) {
        if (c.owner != getuid() && getuid() != 0) continue;  // only root can give a file away
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        // A group of -1 leaves the group as it is.
        ASSERT_EQ(chown(file.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        // A new capture for each case, so the count below starts at zero.
        plenk::test::LogCapture log;
        folder = "unchanged";
        EXPECT_FALSE(GetInstallDirFromRegistry(folder)) << c.name;
        // The second lookup is refused again but must not log again. The next case expects a line
        // of its own for the same file, so logging once per run would not do.
        EXPECT_FALSE(GetInstallDirFromRegistry(folder)) << c.name;
        EXPECT_EQ(folder, "unchanged") << c.name;
        EXPECT_EQ(log.lines().size(), 1u) << c.name << "\n" << log.all();
        EXPECT_TRUE(log.contains("ignoring " + file)) << log.all();
        // Ownership comes back before the next case; after the last one, the final lookup would
        // otherwise still be refused.
        ASSERT_EQ(chown(file.c_str(), getuid(), static_cast<gid_t>(-1)), 0);
    }
    // With mode and owner restored the file is read again, so a refusal must not be remembered for
    // good.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_TRUE(GetInstallDirFromRegistry(folder));
}
