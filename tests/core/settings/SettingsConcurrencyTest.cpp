/*
 * Races writers on one settings file: two forked processes and two threads each count up a key of
 * their own, and each key must end at its last number. A second test kills an endless writer at
 * varying moments and expects a file that still loads.
 */
#include "core/settings/SettingsFile.h"
#include "platform/xml/XmlFile.h"
#include "tests/core/settings/SettingsTestHome.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace plenk;

namespace {

class SettingsConcurrency : public plenk::test::SettingsTestHome {};

pid_t ForkWriter(const std::string& home, const std::string& key, int count)
{
    pid_t pid = fork();
    if (pid == 0) {
        bool ok = true;
        // With count 0 this runs until the process is killed; a failed write does not stop the
        // loop but makes the exit status 1.
        for (int i = 1; count == 0 || i <= count; ++i) ok = WriteConfigValue(home, key, std::to_string(i)) && ok;
        _exit(ok ? 0 : 1);
    }
    return pid;
}

bool WellFormed(const std::string& path)
{
    platform::XmlFile file;
    // Parsing alone would also accept XML without the settings, so one key must be found.
    return file.Load(path) && file.SelectElement("//run_fieldDominance_test");
}

}  // namespace

TEST_F(SettingsConcurrency, ThreadsAndProcessesNeverLoseAWrite)
{
    constexpr int kWrites = 500;
    // Forked before the threads start, since a child would inherit locks held by threads it does
    // not have.
    pid_t a = ForkWriter(home(), "ad_autofill_som", kWrites);
    pid_t b = ForkWriter(home(), "ad_autofill_lom", kWrites);
    auto writer = [&](const char* key) {
        for (int i = 1; i <= kWrites; ++i) ASSERT_TRUE(WriteConfigValue(home(), key, std::to_string(i)));
    };
    std::thread t1(writer, "ad_autofill_eom");
    std::thread t2(writer, "ad_autofill_language");
    t1.join();
    t2.join();
    for (pid_t pid : {a, b}) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_TRUE(WellFormed(configPath()));
    for (const char* key : {"ad_autofill_som", "ad_autofill_lom", "ad_autofill_eom", "ad_autofill_language"})
        EXPECT_EQ(ReadConfigValue(home(), std::string("//") + key), "500") << key;
}

TEST_F(SettingsConcurrency, KilledWriterNeverLeavesABrokenFile)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 15);
    for (int round = 0; round < 30; ++round) {
        pid_t writer = ForkWriter(home(), "ad_autofill_som", 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        kill(writer, SIGKILL);
        int status = 0;
        // Once reaped, the writer can no longer touch the file being checked.
        waitpid(writer, &status, 0);
        ASSERT_TRUE(WellFormed(configPath())) << "round " << round;
    }
}
