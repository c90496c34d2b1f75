#include "core/settings/Folders.h"
#include "platform/registry/Registry.h"
#include "tests/core/settings/SettingsTestHome.h"

#include <gtest/gtest.h>

using namespace plenk;
using platform::RegistryHive;

namespace {
class RegistryFolders : public plenk::test::SettingsTestHome {};
const char* kInstallKey = "Software\\PLENKAPP\\InstallDir";
}  // namespace

TEST_F(RegistryFolders, MachineHiveFirstUserHiveOnlyWithoutTheMachineKey)
{
    std::string folder = "unchanged";
    EXPECT_FALSE(GetInstallDirFromRegistry(folder));
    EXPECT_EQ(folder, "unchanged");

    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::User, kInstallKey, "/home/u/plenk"));
    EXPECT_TRUE(GetInstallDirFromRegistry(folder));
    EXPECT_EQ(folder, "/home/u/plenk");

    // A machine key without a value hides the user hive.
    plenk::test::WriteFile(platform::RegistryFile(RegistryHive::Machine), "[Software\\PLENKAPP\\InstallDir]\n");
    folder = "unchanged";
    EXPECT_FALSE(GetInstallDirFromRegistry(folder));
    EXPECT_EQ(folder, "unchanged");

    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::Machine, kInstallKey, "/opt/plenk"));
    EXPECT_TRUE(GetInstallDirFromRegistry(folder));
    EXPECT_EQ(folder, "/opt/plenk");
}

TEST_F(RegistryFolders, ValueOver1024BytesCountsAsNotFound)
{
    std::string folder = "unchanged";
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

    unsetenv("PLENK_HOME");
    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::Machine, kInstallKey, home()));
    EXPECT_EQ(ResolveHomeFolder(), home()) << "then the registry's install folder";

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
    EXPECT_FALSE(GetDefaultDownloadDir(home() + "/nowhere", folder));

    ASSERT_TRUE(platform::WriteRegistryDefaultValue(RegistryHive::User, "Software\\PLENKAPP\\DownloadDir", "/srv/dl"));
    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.audio_download_folder, "/srv/dl");
}
