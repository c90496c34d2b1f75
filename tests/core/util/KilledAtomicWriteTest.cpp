// A whole-file write killed at each of its file calls (the temporary file's
// making, its write, its close, its rename; just before and just after each
// call the killer can stop at), beside files of the user's own under every
// name older versions' temporary files took: the sweeps remove what the
// killed write left, each removal told, and nothing of the user's.
#include "platform/fs/AtomicFile.h"
#include "platform/fs/TempFile.h"
#include "platform/fs/TempSweeps.h"
#include "tests/download/workflow/FileCallKiller.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

const std::string kOld = "<Asset>as it was</Asset>\n", kNew = "<Asset>as it is written now</Asset>\n";

// Runs `write` in a child process killed as `kill` arranges; the child's
// pid, and whether it was killed (else it ran to its end).
std::pair<pid_t, bool> RunKilled(const std::function<void()>& arm, const std::function<void()>& write)
{
    const pid_t child = fork();
    if (child == 0) {
        arm();
        write();
        KillAtFileCall(0);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {child, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL};
}

class KilledAtomicWriteTest : public ::testing::TestWithParam<std::string> {
protected:
    // The target as it was, and the user's own files beside it.
    void Prepare()
    {
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        WriteFile(Target(), kOld);
        const pid_t gone = fork();
        if (gone == 0) _exit(0);
        waitpid(gone, nullptr, 0);
        const std::string name = GetParam();
        users.clear();
        for (const std::string& tail : {".tmp." + std::to_string(gone) + ".abcdef", std::string(".tmp.backup"),
                                        std::string(".tmp.1.abcdef"), std::string(".tmp.keep"),
                                        std::string(".tmp.notes1"), std::string(".bak")})
            users[name + tail] = "the user's own";
        users["." + name + ".swp"] = "the user's own";
        for (const auto& [user, bytes] : users) {
            if (user.size() > 255) continue;
            WriteFile(dir / user, bytes);
            fs::last_write_time(dir / user, fs::file_time_type::clock::now() - std::chrono::hours(2));
        }
    }

    std::string Target() const { return dir / GetParam(); }

    // The names in the folder that are neither the target nor the user's.
    std::vector<std::string> Others() const
    {
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename();
            if (name != GetParam() && !users.count(name)) others.push_back(name);
        }
        return others;
    }

    void ExpectUsersKept() const
    {
        for (const auto& [user, bytes] : users) {
            if (user.size() <= 255) {
                EXPECT_EQ(fs::exists(dir / user) ? ReadFile(dir / user) : "(gone)", bytes) << user;
            }
        }
    }

    TempDir dir;
    std::map<std::string, std::string> users;
};

}  // namespace

TEST_P(KilledAtomicWriteTest, WhatAKilledWriteLeftIsSweptAndNothingElse)
{
    // Kill points: right after the temporary file is made, after its bytes are
    // written (the process ends there), and before and after each file call
    // the killer counts (the close of the written file, the rename).
    struct Kill {
        std::string name;
        std::function<void()> arm;
        std::function<void()> write;
    };
    std::vector<Kill> kills = {
        {"after the making", [] {},
         [this] {
             std::string temp;
             platform::CreateWriterTempBeside(Target(), temp);
             raise(SIGKILL);
         }},
        {"after the write", [] {},
         [this] {
             std::string temp;
             const int fd = platform::CreateWriterTempBeside(Target(), temp);
             [[maybe_unused]] const auto written = ::write(fd, kNew.data(), kNew.size() / 2);
             raise(SIGKILL);
         }},
    };
    for (long n = 1; n <= 4; ++n)
        for (const FileCallMoment moment : {FileCallMoment::Before, FileCallMoment::After})
            kills.push_back({"at file call " + std::to_string(n) + (moment == FileCallMoment::Before ? " before" : " after"),
                             [n, moment] { KillAtFileCall(n, moment); },
                             [this] { platform::WriteFileAtomically(Target(), kNew); }});

    int leftBehind = 0, runsToTheEnd = 0;
    for (const Kill& kill : kills) {
        for (const bool byStart : {false, true}) {
            SCOPED_TRACE(kill.name + (byStart ? ", swept at start" : ", swept before the next write"));
            Prepare();
            const auto [writer, killed] = RunKilled(kill.arm, kill.write);
            runsToTheEnd += !killed;
            const std::string now = ReadFile(Target());
            EXPECT_TRUE(now == kOld || now == kNew) << "the target is whole: " << now;
            const std::vector<std::string> others = Others();
            ASSERT_LE(others.size(), 1u);
            leftBehind += !others.empty();
            for (const std::string& name : others) {
                const platform::TempName temp = platform::TempNameOf(name, GetParam());
                EXPECT_EQ(temp.form, platform::TempForm::Writer) << name;
                EXPECT_EQ(temp.writer, writer) << name;
                EXPECT_LE(name.size(), 255u);
            }
            std::vector<std::string> told;
            const platform::TempRemovalNotice notice = [&](const std::string& path, const std::string& why, int error) {
                EXPECT_NE(why.find(std::to_string(writer)), std::string::npos) << why;
                EXPECT_EQ(error, 0) << path;
                told.push_back(path);
            };
            const int removed = byStart ? platform::RemoveTempLeftovers(dir.path(), notice)
                                        : platform::RemoveStaleTempFiles(Target(), notice);
            EXPECT_EQ(removed, static_cast<int>(others.size()));
            std::vector<std::string> expected;
            for (const std::string& name : others) expected.push_back(dir / name);
            EXPECT_EQ(told, expected);
            EXPECT_EQ(Others(), std::vector<std::string>{});
            ExpectUsersKept();
            // The next write goes through whole.
            ASSERT_TRUE(platform::WriteFileAtomically(Target(), kNew));
            EXPECT_EQ(ReadFile(Target()), kNew);
            EXPECT_EQ(Others(), std::vector<std::string>{});
        }
    }
    EXPECT_GE(leftBehind, 2 * 4) << "the making, the write, and the close and rename killed before";
    EXPECT_GE(runsToTheEnd, 2) << "the counted calls ran out";
}

INSTANTIATE_TEST_SUITE_P(Names, KilledAtomicWriteTest,
                         ::testing::Values("3 - Local Artist - Noise Song.xml", std::string(250, 'n') + ".xml"),
                         [](const auto& info) { return info.index == 0 ? std::string("Short") : std::string("Long"); });
