#include "core/settings/SettingsFile.h"
#include "tests/core/settings/SettingsTestHome.h"
#include "tests/support/KilledWriteLeftover.h"
#include "tests/support/LogCapture.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace plenk;
using plenk::test::LogCapture;
using plenk::test::PlantKilledWriteLeftover;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::WriteFile;

namespace {

class SettingsFileSafety : public plenk::test::SettingsTestHome {
protected:
    mode_t Mode(const std::string& path) const
    {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
};

}  // namespace

// A FIFO would hang the start-up, /dev/zero would eat the memory: only a
// regular file of at most 4 MiB is read, anything else starts on defaults.
TEST_F(SettingsFileSafety, OnlyASmallRegularFileIsRead)
{
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    } cases[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"device", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
        {"over 4 MiB",
         [](const std::string& path) {
             std::string text = DefaultSettingsFileText();
             text.insert(text.find("</config>"), std::string(4 * 1024 * 1024, ' '));
             WriteFile(path, text);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(unlink(configPath().c_str()), 0) << c.name;
        c.make(configPath());
        LogCapture log;
        AgentSettings settings;
        EXPECT_FALSE(LoadAgentSettings(settings)) << c.name;
        EXPECT_EQ(settings.host, "services.plenk.test") << c.name << ": the defaults";
        int lines = 0;
        for (const std::string& line : log.lines()) lines += line.find(configPath()) != std::string::npos;
        EXPECT_EQ(lines, 1) << c.name << "\n" << log.all();
        EXPECT_EQ(ReadConfigValue(home(), "//host"), "") << c.name;
        EXPECT_FALSE(WriteConfigValue(home(), "host", "x")) << c.name;
    }
}

// Passwords live in this file: whatever mode a copied-in file had, a write
// or a start leaves it readable by its owner only.
TEST_F(SettingsFileSafety, EveryWriteAndStartLeavesTheFile0600)
{
    ASSERT_EQ(chmod(configPath().c_str(), 0644), 0);
    ASSERT_TRUE(WriteConfigValue(home(), "proxy_pwd", "s3cret"));
    EXPECT_EQ(Mode(configPath()), 0600u);

    ASSERT_EQ(chmod(configPath().c_str(), 0644), 0);
    ASSERT_TRUE(EnsureHomeLayout(home()));
    EXPECT_EQ(Mode(configPath()), 0600u);
}

// Temp copies left by killed writers go at start-up (each logged); a running
// writer's stays, and so does every file of the user's beside the settings,
// under whatever name (older versions' temp names among them).
TEST_F(SettingsFileSafety, StartUpRemovesOnlyStaleTempCopies)
{
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);

    const std::string folder = configPath().substr(0, configPath().rfind('/') + 1);
    const std::string hidden = folder + "." + configPath().substr(folder.size()) + ".plenk-tmp.";
    const std::string deadWriter = hidden + std::to_string(child) + ".a1b2c3";
    const std::string liveWriter = hidden + std::to_string(getpid()) + ".d4e5f6";
    const std::string oldLiveWriter = hidden + std::to_string(getpid()) + ".Q1w2E3";
    const std::string freshLiveWriter = hidden + std::to_string(getpid()) + ".R4t5Y6";
    const std::vector<std::string> users = {configPath() + ".tmp." + std::to_string(child) + ".a1b2c3",
                                            configPath() + ".tmp.Q1w2E3", configPath() + ".tmp.backup",
                                            configPath() + ".tmp.1.abcdef"};
    for (const std::string& path : {deadWriter, liveWriter, oldLiveWriter, freshLiveWriter})
        WriteFile(path, "<config><proxy_pwd>s3cret</proxy_pwd></config>");
    for (const std::string& path : users) WriteFile(path, "the user's own");
    const timespec tenMinutesAgo[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
    for (const std::string& path : users) ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), tenMinutesAgo, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, oldLiveWriter.c_str(), tenMinutesAgo, 0), 0);

    LogCapture log;
    ASSERT_TRUE(EnsureHomeLayout(home()));
    EXPECT_NE(access(deadWriter.c_str(), F_OK), 0) << "the writer is gone";
    EXPECT_NE(access(oldLiveWriter.c_str(), F_OK), 0) << "older than a few minutes";
    for (const std::string& path : {deadWriter, oldLiveWriter})
        EXPECT_TRUE(log.contains("Removed the temporary file " + path + ": ")) << log.all();
    EXPECT_EQ(access(liveWriter.c_str(), F_OK), 0) << "a running writer's file stays";
    EXPECT_EQ(access(freshLiveWriter.c_str(), F_OK), 0);
    for (const std::string& path : users) EXPECT_EQ(access(path.c_str(), F_OK), 0) << path << " is the user's";
}

// The start removes a killed settings write's temporary file before its log
// is open; the removal is in the log all the same.
TEST_F(SettingsFileSafety, TheStartsRemovalOfASettingsLeftoverIsInTheLog)
{
    const pid_t gone = plenk::test::GoneProcess();
    const std::string leftover =
        PlantKilledWriteLeftover(configPath(), "<config><proxy_pwd>s3cret</proxy_pwd></config>", gone);

    int status = -1;
    RunCommand("'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home() + "' --get host", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(access(leftover.c_str(), F_OK), 0);
    const std::string logs = RunCommand("cat '" + home() + "'/data/logs/*.log");
    EXPECT_NE(logs.find("Removed the temporary file " + leftover + ": its writer (process " + std::to_string(gone) +
                        ") is gone"),
              std::string::npos)
        << logs;
}

// A folder of the layout that cannot be made (a file of the user's in its
// place) stops neither the settings folder's clean-up nor the tool: what is
// missing is said once, with the reason, on standard error, and the work
// goes on; the log's own folder as the log's problem.
TEST_F(SettingsFileSafety, AFolderThatCannotBeMadeIsSaidAndTheWorkGoesOn)
{
    const std::string tool = "'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home() + "'";
    const std::string errors = m_dir / "stderr.txt";
    const std::string host = ReadConfigValue(home(), "//host");
    const struct {
        const char* folder;
        const char* says;
    } cases[] = {
        {"data/logs", "PLENK Manager: The log cannot be written: cannot make the folder "},
        {"data/download", "PLENK Manager: cannot make the folder "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = home() + "/" + c.folder;
        std::filesystem::remove_all(folder);
        WriteFile(folder, "the user's file");

        std::string leftover = PlantKilledWriteLeftover(configPath(), "<config/>");
        {
            LogCapture log;
            EXPECT_FALSE(EnsureHomeLayout(home()));
            EXPECT_NE(access(leftover.c_str(), F_OK), 0) << "cleaned all the same";
            EXPECT_TRUE(log.contains("Removed the temporary file " + leftover)) << log.all();
        }

        leftover = PlantKilledWriteLeftover(configPath(), "<config/>");
        int status = -1;
        EXPECT_EQ(RunCommand(tool + " --get host 2>'" + errors + "'", &status), host + "\n");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadFile(errors), c.says + folder + ": Not a directory\n");
        EXPECT_NE(access(leftover.c_str(), F_OK), 0);
        EXPECT_EQ(ReadFile(folder), "the user's file");
        std::filesystem::remove(folder);
        std::filesystem::create_directory(folder);
    }
}

// A settings folder that cannot be searched: the file may well be there, so
// nothing is made in its place and what is said is the lookup's own reason,
// never a failed make.
TEST_F(SettingsFileSafety, ASettingsFolderThatCannotBeSearchedIsSaidForWhatItIs)
{
    // The root user searches any folder: the tool then runs as another user.
    std::string asUser;
    if (geteuid() == 0) {
        RunCommand("chown -R 65534:65534 '" + home() + "'");
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string before = ReadFile(configPath());
    const std::string errors = home() + "/stderr.txt";
    const std::string folder = home() + "/data/config";
    ASSERT_EQ(chmod(folder.c_str(), 0600), 0);
    int status = -1;
    RunCommand(asUser + "'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home() + "' --get host 2>'" + errors +
                   "'",
               &status);
    chmod(folder.c_str(), 0755);
    const std::string said = ReadFile(errors);
    EXPECT_NE(said.find("PLENK Manager: cannot look up the settings file " + configPath() + ": Permission denied\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("cannot make"), std::string::npos) << said;
    EXPECT_NE(status, 0) << said;
    EXPECT_EQ(ReadFile(configPath()), before);
}

// A secret given to plenk-settings on standard input stays off its command line.
TEST_F(SettingsFileSafety, ToolTakesTheValueFromStandardInput)
{
    const std::string tool = "'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home() + "'";
    // Run without a session bus: only a password the file already keeps is its to replace.
    ASSERT_TRUE(WriteConfigValue(home(), "proxy_pwd", "old"));
    int status = -1;
    RunCommand("printf 'pa ss\\n' | " + tool + " --set proxy_pwd -", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadConfigValue(home(), "//proxy_pwd"), "pa ss");
    EXPECT_EQ(Mode(configPath()), 0600u);

    RunCommand(tool + " --set no_such_key x", &status);
    EXPECT_NE(status, 0) << "only keys of the settings table";
}
