// The servers that tests start end with the test program, even when it aborts.
#include "tests/support/LocalService.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace plenk::test;

TEST(TestServerLifetime, LocalServiceDiesWithAnAbortingTestProgram)
{
    TempDir dir;
    const std::string pidFile = dir / "service.pid";
    EXPECT_EXIT(
        {
            LocalService service;
            WriteFile(pidFile, std::to_string(service.pid()));
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const pid_t pid = std::atoi(ReadFile(pidFile).c_str());
    ASSERT_GT(pid, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = kill(pid, 0) != 0 && errno == ESRCH;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!gone) kill(pid, SIGKILL);  // do not leave it behind either way
    EXPECT_TRUE(gone) << "the local service outlived the test program that started it";
}
