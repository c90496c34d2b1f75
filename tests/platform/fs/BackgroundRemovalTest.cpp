// The background removal in a child made by fork: the child's removals are
// done by a thread of its own, whatever the parent's thread was doing at the
// fork, and the parent's removals stay the parent's.
#include "platform/fs/BackgroundRemoval.h"
#include "tests/support/TempDir.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// A file whose name holds this is removed only once the test lets it go:
// the background thread stays busy in its unlink until then.
constexpr const char* kHeldName = "held-in-unlink";
int g_entered[2] = {-1, -1};  // the thread tells it is in the held unlink
int g_release[2] = {-1, -1};  // the test lets it go on

}  // namespace

// The test program's own unlink comes before the C library's for the removal's calls.
extern "C" int unlink(const char* path)
{
    if (std::strstr(path, kHeldName) != nullptr && g_entered[1] >= 0) {
        char byte = 0;
        (void)!syscall(SYS_write, g_entered[1], &byte, 1);
        (void)!syscall(SYS_read, g_release[0], &byte, 1);
    }
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

namespace {

class BackgroundRemovalForkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(g_entered, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(g_release, O_CLOEXEC), 0);
    }

    void TearDown() override
    {
        for (int* ends : {g_entered, g_release})
            for (int i = 0; i < 2; ++i) {
                close(ends[i]);
                ends[i] = -1;
            }
    }

    // Runs `check` in a child made by fork now; true when it held. A child
    // that hangs is ended by its alarm, and fails.
    static bool InAChild(const std::function<bool()>& check)
    {
        const pid_t child = fork();
        if (child == 0) {
            alarm(60);
            _exit(check() ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A file made here, its removal asked for in the background.
    std::string Removed(const std::string& name) const
    {
        const std::string path = folder / name;
        WriteFile(path, "bytes");
        platform::RemoveInBackground(path);
        return path;
    }

    // The entries in the folder, hidden names among them.
    std::size_t FilesLeft() const
    {
        const std::filesystem::directory_iterator entries(folder.path());
        return std::size_t(std::distance(begin(entries), end(entries)));
    }

    TempDir folder;
};

}  // namespace

// The parent's thread, started by an earlier removal, is no thread of the child's.
TEST_F(BackgroundRemovalForkTest, AChildRemovesWhatItHandsOverAfterTheParentsThreadStarted)
{
    Removed("parent.bin");
    platform::WaitForBackgroundRemovals();

    EXPECT_TRUE(InAChild([this] {
        Removed("child.bin");
        platform::WaitForBackgroundRemovals();
        return FilesLeft() == 0;
    }));
    EXPECT_EQ(FilesLeft(), 0u);
}

// Forked while the parent's thread is inside a removal, with another queued
// behind it: the child neither waits for them nor makes them; the parent's
// thread goes on with both once let go.
TEST_F(BackgroundRemovalForkTest, AForkWhileTheThreadIsBusyLeavesTheParentsWorkToTheParent)
{
    Removed(std::string(kHeldName) + ".bin");
    char byte = 0;
    ASSERT_EQ(read(g_entered[0], &byte, 1), 1) << "the thread is in its unlink";
    Removed("queued.bin");

    EXPECT_TRUE(InAChild([this] {
        Removed("child.bin");
        platform::WaitForBackgroundRemovals();
        return FilesLeft() == 2;  // the parent's two, under their hidden names
    }));
    EXPECT_EQ(FilesLeft(), 2u);

    ASSERT_EQ(write(g_release[1], &byte, 1), 1);
    platform::WaitForBackgroundRemovals();
    EXPECT_EQ(FilesLeft(), 0u);
}
