#include "core/log/Log.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenk;
using plenk::test::TempDir;

namespace {

const std::string kLibraryFolder = std::string(PLENK_BINARY_DIR) + "/bin";

std::string Today()
{
    char day[16];
    std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&now));
    return day;
}

std::string TodaysLog(const std::string& home)
{
    return plenk::test::ReadFile(home + "/data/logs/" + Today() + ".log");
}

// The binding is process-wide and binds once: each case runs in a child.
void ExpectInChild(const std::function<bool()>& check)
{
    EXPECT_EXIT(std::exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(LogBinding, UnboundWrappersReturn1002AndDoNothing)
{
    ExpectInChild([] {
        return WriteLogDebug("m", "l") == kLoggerNotBound && WriteLogInfo("m", "l") == kLoggerNotBound &&
               WriteLogError("m", "l") == kLoggerNotBound && WriteLogFatal("m", "l") == kLoggerNotBound;
    });
}

TEST(LogBinding, LibraryInTheWorkingDirectoryIsNeverLoaded)
{
    TempDir planted;
    std::filesystem::copy_file(kLibraryFolder + "/liblogger.so", planted / "liblogger.so");
    ExpectInChild([&] {
        if (chdir(planted.path().c_str()) != 0) return false;
        // The test program's own folder has no liblogger.so.
        LoadLoggerLibrary(planted.path());
        return PlenkAgent::LogInfo == nullptr && WriteLogInfo("m", "l") == kLoggerNotBound;
    });
    ExpectInChild([&] {
        return LoadLoggerLibraryFrom("", "") == 0 && LoadLoggerLibraryFrom(".", "") == 0 &&
               PlenkAgent::LogInfo == nullptr;
    });
}

TEST(LogBinding, BoundLibraryWritesTheDailyFileOfTheHomeFolder)
{
    TempDir home;
    ExpectInChild([&] {
        LoadLoggerLibraryFrom(kLibraryFolder, home.path());
        auto first = PlenkAgent::LogInfo;
        LoadLoggerLibraryFrom("/nowhere", home.path());  // a second call changes nothing
        if (first == nullptr || PlenkAgent::LogInfo != first || !PlenkAgent::SessGet || !PlenkAgent::SessPut)
            return false;
        return WriteLogInfo("WEBSERVICES: hello", LocationText("WebServices", 129)) == 1 &&
               WriteLogFatal("PLENK Manager: fatal one", "loc") == 1;
    });
    std::string log = TodaysLog(home.path());
    EXPECT_NE(log.find("[info]"), std::string::npos) << log;
    EXPECT_NE(log.find("WEBSERVICES: hello (./WebServices.cpp; line:129)"), std::string::npos) << log;
    EXPECT_NE(log.find("[critical]"), std::string::npos) << log;
}

// What the start does before its log is open (the settings file's clean-up)
// reaches the log once it is bound: each line at its level, in its order,
// before the lines written after the binding.
TEST(LogBinding, LinesWrittenBeforeTheBindingReachTheLogOnceItIsBound)
{
    TempDir home;
    ExpectInChild([&] {
        const bool held = WriteLogInfo("PLENK Manager: first, held", "loc") == kLoggerNotBound &&
                          WriteLogError("PLENK Manager: second, held", "loc") == kLoggerNotBound;
        LoadLoggerLibraryFrom(kLibraryFolder, home.path());
        return held && WriteLogInfo("PLENK Manager: third, bound", "loc") == 1;
    });
    const std::string log = TodaysLog(home.path());
    const auto first = log.find("PLENK Manager: first, held");
    const auto second = log.find("PLENK Manager: second, held");
    const auto third = log.find("PLENK Manager: third, bound");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second) << log;
    EXPECT_LT(second, third) << log;
    // What its line tells before the message: the time, the level, the process.
    const auto levelOf = [&log](std::size_t at) {
        const auto newline = log.rfind('\n', at);
        const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
        return log.substr(start, at - start);
    };
    EXPECT_NE(levelOf(first).find("[info]"), std::string::npos) << log;
    EXPECT_NE(levelOf(second).find("[error]"), std::string::npos) << log;
    int held = 0;
    for (auto at = log.find(", held"); at != std::string::npos; at = log.find(", held", at + 1)) ++held;
    EXPECT_EQ(held, 2) << "each once\n" << log;
}

// A process that writes much before it binds the log keeps its first lines
// and says how many more there were.
TEST(LogBinding, HeldLinesAreBoundedAndTheRestCounted)
{
    TempDir home;
    ExpectInChild([&] {
        for (int n = 1; n <= 1003; ++n) WriteLogInfo("held line " + std::to_string(n) + ".", "loc");
        LoadLoggerLibraryFrom(kLibraryFolder, home.path());
        return true;
    });
    const std::string log = TodaysLog(home.path());
    const std::string end = log.substr(log.size() > 400 ? log.size() - 400 : 0);
    EXPECT_NE(log.find("held line 1000."), std::string::npos) << end;
    EXPECT_EQ(log.find("held line 1001."), std::string::npos) << end;
    EXPECT_NE(log.find("3 more line(s) written before the log was open were not kept"), std::string::npos) << end;
}

// A log folder that cannot be written: the program runs on, and says once,
// on standard error and to its handler, where and why; once the folder can be
// written again, so are the lines.
TEST(LogBinding, ALogThatCannotBeWrittenIsSaidOnceAndWritingGoesOnOnceItCan)
{
    struct Case {
        const char* name;
        // Spoils data/logs; false when that cannot be done here.
        std::function<bool(const std::string& logs, std::unique_ptr<plenk::test::SmallFileSystem>& mount)> spoil;
        std::function<void(const std::string& logs)> mend;
        std::function<std::string(const std::string& logs)> why;
    } cases[] = {
        {"a file in its place",
         [](const std::string& logs, auto&) {
             plenk::test::WriteFile(logs, "the user's");
             return true;
         },
         [](const std::string& logs) {
             std::filesystem::remove(logs);
             std::filesystem::create_directory(logs);
         },
         [](const std::string& logs) { return "cannot make the folder " + logs + ": Not a directory"; }},
        {"a read-only file system",
         [](const std::string& logs, auto& mount) {
             std::filesystem::create_directory(logs);
             mount = std::make_unique<plenk::test::SmallFileSystem>(logs, "64k", "ro");
             return mount->mounted;
         },
         [](const std::string& logs) { plenk::test::RunCommand("mount -o remount,rw '" + logs + "'"); },
         [](const std::string& logs) { return "cannot open " + logs + "/" + Today() + ".log: Read-only file system"; }},
        {"a folder without write permission",
         [](const std::string& logs, auto&) {
             std::filesystem::create_directory(logs);
             return geteuid() != 0 && chmod(logs.c_str(), 0555) == 0;  // the root user writes anyway
         },
         [](const std::string& logs) { chmod(logs.c_str(), 0755); },
         [](const std::string& logs) { return "cannot open " + logs + "/" + Today() + ".log: Permission denied"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::string logs = home / "data/logs";
        std::filesystem::create_directories(home / "data");
        std::unique_ptr<plenk::test::SmallFileSystem> mount;
        if (!c.spoil(logs, mount)) {
            std::printf("%s: cannot be made here, left out\n", c.name);
            continue;
        }
        const std::string said = "The log cannot be written: " + c.why(logs);
        const auto child = [&] {
            std::vector<std::string> told;
            SetLogProblemHandler([&told](const std::string& text) { told.push_back(text); });
            LoadLoggerLibraryFrom(kLibraryFolder, home.path());
            const bool dropped = WriteLogInfo("PLENK Manager: dropped one", "loc") == 0 &&
                                 WriteLogError("PLENK Manager: dropped two", "loc") == 0;
            c.mend(logs);
            const bool written = WriteLogInfo("PLENK Manager: written again", "loc") == 1;
            const std::string log = TodaysLog(home.path());
            for (const std::string& text : told) std::fprintf(stderr, "told: %s\n", text.c_str());
            return dropped && written && told == std::vector<std::string>{said} &&
                   log.find("written again") != std::string::npos && log.find("dropped") == std::string::npos;
        };
        EXPECT_EXIT(std::exit(child() ? 0 : 1), ::testing::ExitedWithCode(0),
                    "PLENK Manager: The log cannot be written: cannot (make the folder|open) ");
    }
}

// The day's file removed, renamed or replaced while the program runs (by a
// rotation or a person tidying up): the next line goes into a file that has
// the day's name, never into the one that went.
TEST(LogBinding, LinesFollowTheFileWithTheDaysNameWhenItIsRemovedOrRenamed)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& day)> change;
    } cases[] = {
        {"removed", [](const std::string& day) { std::filesystem::remove(day); }},
        {"renamed", [](const std::string& day) { std::filesystem::rename(day, day + ".1"); }},
        {"another file put in its place",
         [](const std::string& day) {
             plenk::test::WriteFile(day + ".new", "a person's line\n");
             std::filesystem::rename(day + ".new", day);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::string day = home / ("data/logs/" + Today() + ".log");
        ExpectInChild([&] {
            LoadLoggerLibraryFrom(kLibraryFolder, home.path());
            if (WriteLogInfo("PLENK Manager: before", "loc") != 1) return false;
            for (int round = 1; round <= 3; ++round) {
                c.change(day);
                for (int n = 1; n <= 3; ++n)
                    if (WriteLogInfo("PLENK Manager: after " + std::to_string(round) + "." + std::to_string(n), "loc") != 1)
                        return false;
                const std::string log = plenk::test::ReadFile(day);
                for (int n = 1; n <= 3; ++n)
                    if (log.find("after " + std::to_string(round) + "." + std::to_string(n)) == std::string::npos) {
                        std::fprintf(stderr, "round %d, line %d missing from the day's file:\n%s", round, n, log.c_str());
                        return false;
                    }
            }
            return true;
        });
    }
}

TEST(LogBinding, AMissingHomeFolderGetsNoLogFolder)
{
    TempDir parent;
    const std::string missing = parent / "missing";
    ExpectInChild([&] {
        setenv("PLENK_HOME", missing.c_str(), 1);
        LoadLoggerLibraryFrom(kLibraryFolder, "");  // the home was not resolved
        WriteLogError("PLENK Manager: OnInitDialog: No home folder; ending", "loc");
        return !std::filesystem::exists(missing);
    });
}

TEST(LogBinding, ResetClearsTheLogEntryPoints)
{
    TempDir home;
    ExpectInChild([&] {
        LoadLoggerLibraryFrom(kLibraryFolder, home.path());
        ResetLoggerEntryPoints();
        return WriteLogError("m", "l") == kLoggerNotBound;
    });
}

TEST(LogBinding, LocationText)
{
    EXPECT_EQ(LocationText("WebServices", 129), "./WebServices.cpp; line:129");
    EXPECT_EQ(PLENK_LOCATION("Utility"), "./Utility.cpp; line:" + std::to_string(__LINE__));
}
