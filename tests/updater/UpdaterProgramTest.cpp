// PLENKAPPUpdate run as a program, the way PLENKAPP starts it: against nginx
// and the local service, with a stand-in PLENKAPP, in a home folder of its own.
#include "core/settings/Folders.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "core/util/UpdaterHandOver.h"
#include "platform/process/Spawn.h"
#include "tests/support/ServerProcess.h"
#include "tests/updater/UpdateRunSetup.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kProgram = PLENK_BINARY_DIR "/bin/PLENKAPPUpdate";
const std::string kToken = "0C6E9A12-4B5D-4E6F-8A9B-C0D1E2F30405";

// The updater as PLENKAPP starts it: the switch as its argument, the token
// (automatic mode) in its environment only; `wrapper` runs it (strace).
pid_t StartUpdater(const std::vector<std::string>& arguments, bool withToken,
                   const std::vector<std::string>& wrapper = {})
{
    if (withToken) setenv(kAgentTokenVariable, kToken.c_str(), 1);
    std::vector<std::string> argv = wrapper;
    argv.push_back(kProgram);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = SpawnTiedToTest(argv);
    unsetenv(kAgentTokenVariable);
    return pid;
}

// The exit status, or -1 when it did not end within `limit`.
int WaitForExit(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool IsRunning(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

bool SameBytes(const std::string& a, const std::string& b)
{
    int status = -1;
    RunCommand("cmp -s '" + a + "' '" + b + "'", &status);
    return status == 0;
}

// Values of the keys in a settings file, read by xmlstarlet, one a line.
std::string XmlValues(const std::string& path, const std::vector<std::string>& keys)
{
    std::string command = "xmlstarlet sel -t";
    for (const std::string& key : keys) command += " -v '//" + key + "' -n";
    return RunCommand(command + " '" + path + "'");
}

// Keys whose user values the updater itself needs to reach the service.
bool IsConnectionKey(std::string_view key)
{
    return key == "protocol" || key == "host" || key == "port" || key.starts_with("proxy_");
}

void Reap(pid_t pid)
{
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// A PLENKAPP of another home folder, running for the object's life: the
// updater waits only for the PLENKAPP of its own home.
class OtherHomesAgent final {
public:
    OtherHomesAgent()
    {
        const std::string program = m_home / kAgentProgram;
        WriteFile(program, UpdateRunSetup::StandInAgentScript(m_home.path(), "other"));
        chmod(program.c_str(), 0755);
        m_pid = SpawnTiedToTest({program, "hold", "150"});
        m_holds = WaitUntilLockHeld(m_pid, HomeInUseLockPath(m_home.path()));
    }
    ~OtherHomesAgent()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    bool holds() const { return m_holds; }

private:
    TempDir m_home;
    pid_t m_pid = -1;
    bool m_holds = false;
};

}  // namespace

TEST(UpdaterProgramTest, AutomaticRunWaitsPlacesMergesRelaunchesAndLogs)
{
    UpdateRunSetup setup("http");
    ASSERT_TRUE(setup.server().running());
    const std::string home = setup.home().path();
    const std::string config = SettingsFilePath(home);
    const std::string installedAgent = ReadFile(home + "/PLENKAPP");
    WriteFile(home + "/libQelDll.so", "installed library");

    // The user's settings: every merged key with a value of its own; the
    // connection keys keep the working values that the tests set.
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> user;
    for (const SettingKey& key : MergeSettingKeys()) {
        keys.emplace_back(key.name);
        if (!IsConnectionKey(key.name)) user.emplace_back(std::string(key.name), "user-" + std::string(key.name));
    }
    user.emplace_back("decrypt_pass_phrase", "user phrase");
    user.emplace_back("service_manager", "0");
    ASSERT_TRUE(WriteConfigValues(home, user));
    keys.push_back("decrypt_pass_phrase");
    const std::string userValues = XmlValues(config, keys);
    chmod(config.c_str(), 0600);

    // The delivered settings file: shipped defaults, a service manager, a proxy.
    TempDir made;
    WriteFile(made / "config.xml", DefaultSettingsFileText());
    RunCommand("xmlstarlet ed -L -u //service_manager -v 1 -u //proxy_host -v delivered.proxy '" +
               (made / "config.xml") + "'");
    const std::string delivered = ReadFile(made / "config.xml");
    std::string library(300000, '\0');
    for (std::size_t i = 0; i < library.size(); ++i) library[i] = static_cast<char>(i * 7919 % 251);
    setup.Offer("5.1.0", {{"PLENKAPP", UpdateRunSetup::StandInAgentScript(home, "5.1.0")},
                          {"libQelDll.so", library},
                          {"config.xml", delivered},
                          {kUpdaterProgram, ReadFile("/bin/true")}});

    const OtherHomesAgent other;
    ASSERT_TRUE(other.holds());
    const pid_t agent = setup.HoldAgent(4);
    ASSERT_GT(agent, 0);
    const auto start = Clock::now();
    const pid_t updater = StartUpdater({"-ag"}, true);
    ASSERT_GT(updater, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(platform::ProcessFile(updater, "cmdline").value_or("").find(kToken), std::string::npos);

    // While the stand-in runs nothing is placed.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(2500));
    if (IsRunning(agent)) {
        EXPECT_EQ(ReadFile(home + "/PLENKAPP"), installedAgent);
        EXPECT_EQ(setup.server().CountRequests("AgentUpdateHandler"), 0);
    }
    Reap(agent);
    ASSERT_EQ(WaitForExit(updater, std::chrono::seconds(120)), 0);

    for (const char* name : {"PLENKAPP", "libQelDll.so"})
        EXPECT_TRUE(SameBytes(home + "/" + name, setup.server().HandlerPath("5.1.0", name))) << name;
    EXPECT_EQ(ModeOf(home + "/PLENKAPP"), 0755u);
    EXPECT_EQ(ModeOf(home + "/libQelDll.so"), 0644u);
    EXPECT_EQ(ModeOf(config), 0600u);
    EXPECT_EQ(XmlValues(config, keys), userValues);
    EXPECT_EQ(XmlValues(config, {"service_manager"}), "1\n");
    EXPECT_TRUE(SameBytes(StagedUpdaterPath(home), "/bin/true"));
    EXPECT_TRUE(IsStagedUpdaterWhole(home));
    EXPECT_FALSE(fs::exists(home + "/data/tmp/5.1.0"));

    ASSERT_TRUE([&] {
        for (int i = 0; i < 1200 && setup.Relaunches() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return setup.Relaunches() == 1;
    }()) << "the updated PLENKAPP starts";
    EXPECT_EQ(ReadFile(home + "/relaunched"), "5.1.0\n") << "the delivered one, and without the token";
    EXPECT_EQ(setup.LogLines(), (std::vector<std::string>{
                                    "TEST LOG DATA",
                                    "PLENK Updater App: Starting to update Files",
                                    "PLENK Updater App: Update File: PLENKAPP",
                                    "PLENK Updater App: Update File: libQelDll.so",
                                    "PLENK Updater App: Start Update File: config.xml",
                                    "PLENK Updater App: Compelte Update File: config.xml",
                                    "PLENK Updater App: Update File: PLENKAPPUpdate",
                                    "PLENK Updater App: Update Complete!",
                                    "PLENK Updater App: Restarting the APP",
                                }));
}

TEST(UpdaterProgramTest, WithoutArgumentsItEndsAfterAFewSecondsWaitingForNothingAndStartingNothing)
{
    UpdateRunSetup setup("http");
    const pid_t agent = setup.HoldAgent(30);
    ASSERT_GT(agent, 0);
    const auto start = Clock::now();
    const pid_t updater = StartUpdater({}, false);
    ASSERT_GT(updater, 0);
    ASSERT_EQ(WaitForExit(updater, std::chrono::seconds(40)), 0);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(4000)) << "1.5 s, then 3 s";
    EXPECT_LT(took, std::chrono::seconds(30)) << "the running PLENKAPP was not waited for";
    EXPECT_TRUE(IsRunning(agent));
    kill(agent, SIGTERM);
    waitpid(agent, nullptr, 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(setup.Relaunches(), 0);
    // "[P]": the pattern does not match the shell that runs pgrep.
    EXPECT_EQ(RunCommand("pgrep -f '" + setup.home().path() + "/PLENKAP[P]'"), "");
    EXPECT_EQ(setup.LogLines(), std::vector<std::string>{"TEST LOG DATA"});
}

TEST(UpdaterProgramTest, InstallerModeWaitsThenFetchesOverHttpsAndRunsTheInstallerItself)
{
    UpdateRunSetup setup("https");
    ASSERT_TRUE(setup.server().running());
    const std::string record = setup.home() / "installer-ran";
    WriteFile(setup.server().InstallerPath(), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$PPID\" \"$$\" \"$0\" > '" +
                                                  record + ".tmp' && mv '" + record + ".tmp' '" + record + "'\n");
    // The updater may end before the installer's shell reads its parent: the
    // orphan then comes to this test, its subreaper, never to init. Either
    // parent shows that no process stood between the updater and the installer.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    const OtherHomesAgent other;
    ASSERT_TRUE(other.holds());
    const pid_t agent = setup.HoldAgent(4);
    ASSERT_GT(agent, 0);
    const auto start = Clock::now();
    const pid_t updater = StartUpdater({"-mu"}, false);
    ASSERT_GT(updater, 0);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(2500));
    if (IsRunning(agent)) {
        EXPECT_EQ(setup.server().CountRequests("InstallPlenkApp"), 0) << "fetched only once PLENKAPP has ended";
        EXPECT_FALSE(fs::exists(record));
    }
    Reap(agent);
    ASSERT_EQ(WaitForExit(updater, std::chrono::seconds(120)), 0);

    for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream ran(ReadFile(record));
    std::string count, parent, self, installer;
    std::getline(ran, count), std::getline(ran, parent), std::getline(ran, self), std::getline(ran, installer);
    if (parent == std::to_string(getpid())) waitpid(std::stoi(self), nullptr, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    // No arguments, started by the updater itself (no shell between), from its private folder.
    EXPECT_EQ(count, "0");
    EXPECT_TRUE(parent == std::to_string(updater) || parent == std::to_string(getpid())) << parent;
    EXPECT_EQ(fs::path(installer).filename(), "InstallPlenkApp");
    EXPECT_EQ(ModeOf(fs::path(installer).parent_path()), 0700u);
    EXPECT_EQ(setup.server().CountRequests("GET /PLENK.WebApp.Public/App/InstallPlenkApp HTTP"), 1)
        << setup.server().AccessLog();
    fs::remove_all(fs::path(installer).parent_path());
    EXPECT_EQ(setup.Relaunches(), 0);
}

TEST(UpdaterProgramTest, AnUpdaterKilledWhilePlacingIsUndoneWhenPLENKAPPStarts)
{
    UpdateRunSetup setup("http");
    ASSERT_TRUE(setup.server().running());
    const std::string home = setup.home().path();
    WriteFile(home + "/libQelDll.so", "installed library");
    setup.Offer("5.1.0", {{"PLENKAPP", UpdateRunSetup::StandInAgentScript(home, "5.1.0")},
                          {"libQelDll.so", "delivered library"},
                          {"config.xml", DefaultSettingsFileText()}});
    const std::string installed =
        RunCommand("cd '" + home + "' && md5sum PLENKAPP libQelDll.so data/config/config.xml");

    // Killed from outside as the new library is renamed into place: PLENKAPP
    // is new by then, the installed library moved aside.
    const pid_t updater = StartUpdater({"-ag"}, true,
                                       {"strace", "-qq", "-o", "/dev/null", "-P", home + "/data/tmp/5.1.0/libQelDll.so",
                                        "-e", "inject=rename:signal=KILL:when=1"});
    ASSERT_GT(updater, 0);
    ASSERT_EQ(WaitForExit(updater, std::chrono::seconds(120)), 128) << "killed";
    EXPECT_EQ(ReadFile(home + "/PLENKAPP"), UpdateRunSetup::StandInAgentScript(home, "5.1.0"));
    EXPECT_FALSE(fs::exists(home + "/libQelDll.so"));

    // PLENKAPP puts every replaced file back before anything else, then starts.
    const pid_t agent = SpawnTiedToTest({PLENK_BINARY_DIR "/bin/PLENKAPP"});
    ASSERT_GT(agent, 0);
    std::string now;
    for (int i = 0; i < 600 && (now != installed || fs::exists(home + "/data/tmp/rollback")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = RunCommand("cd '" + home + "' && md5sum PLENKAPP libQelDll.so data/config/config.xml");
    }
    EXPECT_EQ(now, installed);
    EXPECT_FALSE(fs::exists(home + "/data/tmp/rollback"));
    // The undo is in PLENKAPP's own log of the day.
    EXPECT_EQ(RunCommand("grep -l 'An interrupted update is undone' '" + home + "'/data/logs/*.log | wc -l"), "1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(IsRunning(agent)) << "the program goes on";
    kill(agent, SIGKILL);
    waitpid(agent, nullptr, 0);
}
