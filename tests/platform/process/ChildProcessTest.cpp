// Every way the programs start another program hands it its standard streams
// and nothing else of theirs, and the environment as the program found it;
// an ended child never lingers as a zombie.
#include "core/util/DesktopOpener.h"
#include "platform/process/ChildEnvironment.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/CommandOutput.h"
#include "platform/process/Spawn.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PollUntil.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TempDir.h"
#include "tools/transcoder/logic/EncoderProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plenk {
namespace {

using test::PollUntil;
using test::ReadFile;
using test::TempDir;

const std::string kLister = std::string(PLENK_BINARY_DIR) + "/tests/list_open_descriptors";
const std::string kEnvironmentLister = std::string(PLENK_BINARY_DIR) + "/tests/list_environment";

// What a library or toolkit of this process holds open without
// close-on-exec: a pipe, a socket pair, a file and shared memory.
class OpenDescriptors {
public:
    explicit OpenDescriptors(const std::string& folder)
    {
        int ends[2];
        if (pipe(ends) == 0) m_fds.insert(m_fds.end(), {ends[0], ends[1]});
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) m_fds.insert(m_fds.end(), {ends[0], ends[1]});
        m_fds.push_back(open((folder + "/held.txt").c_str(), O_RDWR | O_CREAT, 0600));
        m_fds.push_back(memfd_create("held", 0));
    }
    ~OpenDescriptors()
    {
        for (int fd : m_fds) close(fd);
    }
    bool AllOpen() const
    {
        for (int fd : m_fds)
            if (fd < 0 || fcntl(fd, F_GETFD) != 0) return false;  // open, without close-on-exec
        return m_fds.size() == 6;
    }

private:
    std::vector<int> m_fds;
};

std::string WhenWritten(const std::string& path)
{
    std::string text;
    PollUntil([&] {
        text = ReadFile(path);
        return text.ends_with("end\n");
    });
    return text;
}

// The value of `name` in a listing of "NAME=value" lines that starts with a line end.
std::optional<std::string> ValueIn(const std::string& listing, const std::string& name)
{
    const auto at = listing.find("\n" + name + "=");
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + name.size() + 2;
    return listing.substr(start, listing.find('\n', start) - start);
}

struct Way {
    const char* name;
    // Starts `reporter` through this way; what it wrote.
    std::function<std::string(const std::string& reporter, const std::string& out)> report;
};

// Every way the programs start another: `reporter` writes what it was started with to `out`.
const Way kWays[] = {
    {"detached",
     [](const std::string& reporter, const std::string& out) {
         EXPECT_TRUE(platform::SpawnDetached({reporter, out}));
         return WhenWritten(out);
     }},
    {"detached with an environment",
     [](const std::string& reporter, const std::string& out) {
         EXPECT_GT(platform::SpawnDetachedWithEnvironment({reporter, out}, {"PLENK_TEST=1"}), 0);
         return WhenWritten(out);
     }},
    {"held, then released",
     [](const std::string& reporter, const std::string& out) {
         platform::HeldProcess process = platform::SpawnHeld({reporter, out});
         EXPECT_GT(process.pid, 0);
         EXPECT_TRUE(platform::ReleaseHeld(process));
         int status = 0;
         waitpid(process.pid, &status, 0);
         return ReadFile(out);
     }},
    {"its output collected",
     [](const std::string& reporter, const std::string&) {
         return platform::RunCommandOutput({reporter, "-"}, std::chrono::milliseconds(test::kHangGuardMs)).text;
     }},
    {"an encoder",
     [](const std::string& reporter, const std::string& out) {
         const std::atomic<bool> cancel{false};
         EXPECT_TRUE(RunEncoder(reporter, {out}, cancel).started);
         return ReadFile(out);
     }},
    {"the desktop's opener",
     [](const std::string& reporter, const std::string& out) {
         // An xdg-open first on PATH that becomes the reporter, the path it is to open its one argument.
         const TempDir bin;
         test::WriteFile(bin / "xdg-open", "#!/bin/sh\nexec '" + reporter + "' \"$1\"\n");
         chmod((bin / "xdg-open").c_str(), 0755);
         const char* found = std::getenv("PATH");
         const std::string path = found ? found : "";
         setenv("PATH", (bin.path() + ":" + path).c_str(), 1);
         EXPECT_TRUE(OpenWithDesktop(out));
         setenv("PATH", path.c_str(), 1);
         return WhenWritten(out);
     }},
};

TEST(ChildProcesses, GetTheirStandardStreamsAndNothingElse)
{
    TempDir dir;
    const OpenDescriptors held(dir.path());
    ASSERT_TRUE(held.AllOpen());
    int n = 0;
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(way.report(kLister, dir / ("listing" + std::to_string(++n))), "end\n");
    }
}

// The process's environment, changed the ways the programs change their
// own: every child gets each variable the process set for itself only as
// the process found it (set, unset, or kept where already set), and
// everything else as it is now, an entry the start adds over all of them.
TEST(ChildProcesses, GetTheEnvironmentAsTheProgramFoundIt)
{
    TempDir dir;
    setenv("PLENK_TEST_BUS", "unix:path=/run/user/bus", 1);
    unsetenv("PLENK_TEST_UNSET");
    setenv("PLENK_TEST_KEPT", "users", 1);
    platform::SetForThisProcessOnly("PLENK_TEST_BUS", "disabled:");
    platform::SetForThisProcessOnly("PLENK_TEST_BUS", "disabled again:");
    platform::SetForThisProcessOnly("PLENK_TEST_UNSET", "ours");
    platform::SetForThisProcessOnly("PLENK_TEST_KEPT", "ours", false);
    setenv("PLENK_TEST_PLAIN", "passed on", 1);
    ASSERT_STREQ(std::getenv("PLENK_TEST_BUS"), "disabled again:");
    ASSERT_STREQ(std::getenv("PLENK_TEST_UNSET"), "ours");
    ASSERT_STREQ(std::getenv("PLENK_TEST_KEPT"), "users");

    int n = 0;
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        const std::string environment = "\n" + way.report(kEnvironmentLister, dir / ("env" + std::to_string(++n)));
        EXPECT_TRUE(environment.ends_with("\nend\n")) << environment;
        EXPECT_NE(environment.find("\nPLENK_TEST_BUS=unix:path=/run/user/bus\n"), std::string::npos) << environment;
        EXPECT_EQ(environment.find("\nPLENK_TEST_UNSET="), std::string::npos) << environment;
        EXPECT_NE(environment.find("\nPLENK_TEST_KEPT=users\n"), std::string::npos) << environment;
        EXPECT_NE(environment.find("\nPLENK_TEST_PLAIN=passed on\n"), std::string::npos) << environment;
        EXPECT_EQ(environment.find("disabled"), std::string::npos) << environment;
        EXPECT_EQ(environment.find("PLENK_AS_FOUND_"), std::string::npos) << environment;
        if (std::string(way.name) == "detached with an environment") {
            EXPECT_NE(environment.find("\nPLENK_TEST=1\n"), std::string::npos) << environment;
        }
    }
    // An added entry wins over the one the process found.
    const std::vector<std::string> added = platform::ChildEnvironment({"PLENK_TEST_BUS=added"});
    EXPECT_EQ(std::count(added.begin(), added.end(), "PLENK_TEST_BUS=added"), 1);
    EXPECT_EQ(std::count_if(added.begin(), added.end(),
                            [](const std::string& entry) { return entry.starts_with("PLENK_TEST_BUS="); }),
              1);
}

// A library of the program may set a variable for itself when it starts (the
// web engine's force_s3tc_enable, its real case in ExternalLinksTest): a
// child gets it as the program found it when it was started, unset or the
// user's value. This test run again, with each case's environment, stands in
// for the program's start; there it sets the variable as the engine does.
TEST(ChildProcesses, GetAVariableALibrarySetForItselfAsTheProgramFoundIt)
{
    constexpr char kReportTo[] = "PLENK_TEST_REPORT_ENVIRONMENT_TO";
    if (const char* out = std::getenv(kReportTo)) {
        setenv("force_s3tc_enable", "true", 1);
        ASSERT_TRUE(platform::SpawnDetached({kEnvironmentLister, out}));
        WhenWritten(out);
        return;
    }
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const TempDir dir;
    struct Case {
        const char* found;  // the environment's change at the program's start, for env(1)
        const char* given;  // what the child gets, none: unset
    };
    const Case cases[] = {{"-uforce_s3tc_enable", nullptr}, {"force_s3tc_enable=users", "users"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        const std::string out = dir / ("env" + std::to_string(++n));
        const platform::CommandOutput run = platform::RunCommandOutput(
            {"env", c.found, std::string(kReportTo) + "=" + out, self,
             "--gtest_filter=ChildProcesses.GetAVariableALibrarySetForItselfAsTheProgramFoundIt"},
            std::chrono::milliseconds(test::kHangGuardMs));
        ASSERT_TRUE(run.ran && run.status == 0) << run.text;
        const std::string environment = "\n" + ReadFile(out);
        ASSERT_TRUE(environment.ends_with("\nend\n")) << run.text;
        EXPECT_EQ(ValueIn(environment, "force_s3tc_enable"),
                  c.given ? std::optional<std::string>(c.given) : std::nullopt);
        EXPECT_EQ(environment.find("PLENK_AS_FOUND_"), std::string::npos) << environment;
    }
}

// Whatever a URL or a path holds, the desktop's opener gets it as one
// argument: no shell splits or expands it. An empty one starts nothing.
TEST(ChildProcesses, TheDesktopOpenerGetsItsTargetAsOneWholeArgument)
{
    const test::RecordingOpener opener;
    EXPECT_FALSE(OpenWithDesktop(""));
    std::vector<std::vector<std::string>> expected;
    for (const std::string target :
         {"mailto:dana@example.org?subject=Two words&body=a;b", "/tmp/a folder/it's $(touch made) `id` *.txt",
          "https://example.org/?q=1&r=2|tee"}) {
        EXPECT_TRUE(OpenWithDesktop(target)) << target;
        expected.push_back({target});
    }
    ASSERT_TRUE(PollUntil([&] { return opener.Runs() >= static_cast<int>(expected.size()); }));
    std::vector<std::vector<std::string>> got;
    for (const test::OpenerRun& run : opener.Recorded()) got.push_back(run.arguments);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

// The process's current folder is `folder` while it lives.
class InFolder final {
public:
    explicit InFolder(const std::string& folder) : m_back(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
    }
    ~InFolder()
    {
        EXPECT_EQ(fchdir(m_back), 0);
        close(m_back);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    int m_back;
};

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The opener takes an argument starting with "-" as an option of its own
// (and opens nothing) and knows no "--": a folder named like an option
// reaches it by a name that cannot be one. Where the current folder it is
// named from cannot be read, it is refused and the log says why.
TEST(ChildProcesses, AFolderNamedLikeAnOptionReachesTheOpenerAsAFolder)
{
    const test::RecordingOpener opener;
    const test::LogCapture log;
    const TempDir dir;
    const std::string folder = dir / "--version";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    {
        const InFolder in(dir.path());
        for (const std::string& target : {std::string("--version"), folder})
            EXPECT_TRUE(OpenWithDesktop(target)) << target;
        ASSERT_TRUE(PollUntil([&] { return opener.Runs() >= 2; })) << opener.Runs();
        for (const test::OpenerRun& run : opener.Recorded()) {
            ASSERT_EQ(run.arguments.size(), 1u);
            const std::string& argument = run.arguments.front();
            EXPECT_FALSE(argument.starts_with('-')) << argument;
            EXPECT_TRUE(SameFile(argument, folder)) << argument;
        }
    }

    const std::string gone = dir / "gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    {
        const InFolder in(gone);
        ASSERT_EQ(rmdir(gone.c_str()), 0);
        EXPECT_FALSE(OpenWithDesktop("--version"));
    }
    EXPECT_TRUE(log.contains("cannot open --version: it would be taken as an option")) << log.all();
    EXPECT_EQ(opener.Runs(), 2);
}

// The system passes no argument longer than 32 pages (its closing NUL
// included) to a program: a link longer than that opens nothing, and the log
// says why. The longest one that fits still opens.
TEST(ChildProcesses, ALinkTooLongForOneArgumentIsRefusedAndTheLogSaysWhy)
{
    const test::RecordingOpener opener;
    const test::LogCapture log;
    const std::string start = "https://example.org/?q=";
    const std::size_t longest = 32 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) - 1;
    const std::string fits = start + std::string(longest - start.size(), 'a');
    EXPECT_FALSE(OpenWithDesktop(start + std::string(200000, 'a')));
    EXPECT_TRUE(log.contains("longer than the system passes to a program as one argument")) << log.all();
    EXPECT_LT(log.all().size(), 1000u) << "the whole link in the log";
    EXPECT_TRUE(OpenWithDesktop(fits));
    ASSERT_EQ(opener.WaitForArguments(), std::vector<std::string>{fits});
    EXPECT_EQ(opener.Runs(), 1);
}

// The child as the caller hands them: a socket on input and output, the
// error stream dropped.
TEST(ChildProcesses, StreamsAreWhatTheCallerGives)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    platform::ChildStart start{{"/bin/sh", "-c", "read line; echo \"got $line\"; echo lost >&2"}};
    start.input = platform::ChildStream::Of(ends[1]);
    start.output = platform::ChildStream::Of(ends[1]);
    start.error = platform::ChildStream::Null();
    const platform::StartedChild child = platform::StartChild(start);
    close(ends[1]);
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(write(ends[0], "hello\n", 6), 6);
    std::string said;
    char chunk[64];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) said.append(chunk, got);
    close(ends[0]);
    EXPECT_EQ(said, "got hello\n");
    const platform::ReapedChild reaped(child.pid);
    EXPECT_EQ(reaped.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kHangGuardMs)),
              std::optional<int>(0));

    const platform::StartedChild missing = platform::StartChild({{"/nonexistent/program"}});
    EXPECT_EQ(missing.pid, -1);
    EXPECT_EQ(missing.error, ENOENT);
}

// Reaped as soon as it ends, its end kept; a signal after that reaches nobody.
TEST(ChildProcesses, AReapedChildLeavesNoZombieAndIsNeverSignalledAfterItsEnd)
{
    const platform::StartedChild child = platform::StartChild({{"/bin/sleep", "600"}});
    ASSERT_GT(child.pid, 0);
    const platform::ReapedChild reaped(child.pid);
    EXPECT_FALSE(reaped.Ended());
    EXPECT_FALSE(reaped.WaitUntil(std::chrono::steady_clock::now()));
    EXPECT_TRUE(reaped.Signal(SIGKILL));
    const auto status =
        reaped.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kHangGuardMs));
    ASSERT_TRUE(status);
    EXPECT_EQ(platform::DescribeWaitStatus(*status), "was ended by signal 9 (Killed)");
    EXPECT_NE(access(("/proc/" + std::to_string(child.pid)).c_str(), F_OK), 0) << "left as a zombie";
    EXPECT_FALSE(reaped.Signal(SIGKILL));
}

}  // namespace
}  // namespace plenk
