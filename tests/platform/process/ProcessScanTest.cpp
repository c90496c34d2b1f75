// A test's scan of other processes in /proc meets processes that end under
// it: one reaped between the open of its file and the read fails the read
// (ESRCH). The scan takes that process as ended; the standard library's file
// buffer, which the scans read with before, throws there.
#include "platform/process/ChildProcess.h"
#include "platform/process/Spawn.h"
#include "tests/support/ProcScan.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace plenk {
namespace {

TEST(ProcessScan, AProcessReapedWhileItsFileIsReadIsTakenAsEnded)
{
    const platform::StartedChild child = platform::StartChild({{"/bin/sleep", "600"}});
    ASSERT_GT(child.pid, 0);
    const std::string stat = "/proc/" + std::to_string(child.pid) + "/stat";
    ASSERT_EQ(test::StatField(child.pid, 4), std::to_string(getpid()));
    EXPECT_EQ(test::ChildrenOf(getpid()), std::vector<pid_t>{child.pid});
    EXPECT_EQ(test::DescriptorsOf(child.pid).size(), 3u);

    // Opened while the process runs, read once it has been reaped.
    const int fd = open(stat.c_str(), O_RDONLY | O_CLOEXEC);
    std::ifstream stream(stat);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(stream.is_open());
    kill(child.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);

    errno = 0;
    EXPECT_EQ(platform::ReadProcessFile(fd), std::nullopt);
    EXPECT_EQ(errno, ESRCH);
    close(fd);
    EXPECT_THROW(std::string(std::istreambuf_iterator<char>(stream), {}), std::ios_base::failure);

    EXPECT_EQ(test::StatField(child.pid, 3), std::nullopt);
    EXPECT_EQ(test::ChildrenOf(getpid()), std::vector<pid_t>{});
    EXPECT_EQ(test::DescriptorsOf(child.pid), (std::map<int, std::string>{}));
    EXPECT_EQ(platform::ProcessStartTime(child.pid), 0u);
    EXPECT_EQ(platform::ProcessFile(child.pid, "cmdline"), std::nullopt);
}

}  // namespace
}  // namespace plenk
