#include "core/log/Log.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace plenk;
using plenk::test::TempDir;

namespace {

const std::string kLibraryFolder = std::string(PLENK_BINARY_DIR) + "/bin";

std::string TodaysLog(const std::string& home)
{
    char day[16];
    std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&now));
    return plenk::test::ReadFile(home + "/data/logs/" + day + ".log");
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
