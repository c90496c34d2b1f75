#include "core/log/Log.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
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

// Ends the child, saying so, when what it does has not ended long after it
// should have: a log call that waits without end. Gone with its scope.
class HangGuard final {
public:
    explicit HangGuard(std::string what)
        : m_guard([this, what = std::move(what)] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(30), [this] { return m_ended; })) {
                  std::fprintf(stderr, "still waiting after 30 s: %s\n", what.c_str());
                  std::_Exit(2);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_done.notify_one();
        m_guard.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_ended = false;
    std::thread m_guard;
};

// A folder beside data/logs that a link at the day's name may point into.
std::string ElsewhereOf(const std::string& day)
{
    return std::filesystem::path(day).parent_path().parent_path() / "elsewhere";
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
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
                    if (WriteLogInfo("PLENK Manager: after " + std::to_string(round) + "." + std::to_string(n),
                                     "loc") != 1)
                        return false;
                const std::string log = plenk::test::ReadFile(day);
                for (int n = 1; n <= 3; ++n)
                    if (log.find("after " + std::to_string(round) + "." + std::to_string(n)) == std::string::npos) {
                        std::fprintf(stderr, "round %d, line %d missing from the day's file:\n%s", round, n,
                                     log.c_str());
                        return false;
                    }
            }
            return true;
        });
    }
}

// Something other than a regular file put at the day's name while threads
// log: no call waits for it (a FIFO without a reader blocks an ordinary
// open), nothing goes into it, the program hears once that the log cannot be
// written, and lines are written again once a regular file can be made there.
TEST(LogBinding, OnlyARegularFileAtTheDaysNameIsWrittenAndNothingElseIsWaitedOn)
{
    // Each puts its thing at `at` in one step (a rename over the day's file,
    // which a thread may make afresh at any moment); an fd to close, or -1.
    const auto renamedOver = [](const std::string& made, const std::string& at) {
        if (std::rename(made.c_str(), at.c_str()) != 0) std::perror("rename");
    };
    struct Case {
        const char* name;
        std::function<int(const std::string& at)> place;
        const char* why;
    } cases[] = {
        {"a FIFO nobody reads",
         [&](const std::string& at) {
             mkfifo((at + ".made").c_str(), 0644);
             renamedOver(at + ".made", at);
             return -1;
         },
         "it is a FIFO, not a regular file"},
        {"a FIFO that is read",
         [&](const std::string& at) {
             mkfifo((at + ".made").c_str(), 0644);
             const int reader = open((at + ".made").c_str(), O_RDONLY | O_NONBLOCK);
             renamedOver(at + ".made", at);
             return reader;
         },
         "it is a FIFO, not a regular file"},
        {"a link to a FIFO",
         [&](const std::string& at) {
             mkfifo((at + ".fifo").c_str(), 0644);
             std::filesystem::create_symlink(at + ".fifo", at + ".made");
             renamedOver(at + ".made", at);
             return -1;
         },
         "it is a FIFO, not a regular file"},
        {"a link to a device",
         [&](const std::string& at) {
             std::filesystem::create_symlink("/dev/null", at + ".made");
             renamedOver(at + ".made", at);
             return -1;
         },
         "it is a device, not a regular file"},
        {"a socket",
         [&](const std::string& at) {
             const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s.made", at.c_str());
             if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::perror("bind");
             listen(server, 1);
             renamedOver(at + ".made", at);
             return server;
         },
         "it is a socket, not a regular file"},
        {"a folder",
         [](const std::string& at) {
             // No rename puts a folder over a file: taken as soon as it is free.
             do std::filesystem::remove(at);
             while (mkdir(at.c_str(), 0755) != 0);
             return -1;
         },
         "it is a folder, not a regular file"},
        {"a link into a missing folder",
         [&](const std::string& at) {
             std::filesystem::create_symlink(at + ".missing/day.log", at + ".made");
             renamedOver(at + ".made", at);
             return -1;
         },
         "No such file or directory"},
        {"a link into another folder",
         [&](const std::string& at) {
             std::filesystem::create_symlink(ElsewhereOf(at) + "/day.log", at + ".made");
             renamedOver(at + ".made", at);
             return -1;
         },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::string day = home / ("data/logs/" + Today() + ".log");
        std::filesystem::create_directories(ElsewhereOf(day));
        const std::string said = "The log cannot be written: cannot open " + day + ": " + c.why;
        const auto child = [&] {
            const HangGuard guard(c.name);
            std::mutex toldMutex;
            std::vector<std::string> told;
            SetLogProblemHandler([&](const std::string& text) {
                std::lock_guard lock(toldMutex);
                told.push_back(text);
            });
            LoadLoggerLibraryFrom(kLibraryFolder, home.path());
            if (WriteLogInfo("PLENK Manager: before", "loc") != 1) return false;
            std::atomic<bool> stop = false;
            std::atomic<int> calls = 0;
            std::thread writer([&] {
                for (int n = 1; !stop; ++n) {
                    WriteLogInfo("PLENK Manager: from a thread " + std::to_string(n), "loc");
                    ++calls;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            while (calls < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const int held = c.place(day);
            const int placedAt = calls;
            while (calls < placedAt + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const bool dropped = WriteLogInfo("PLENK Manager: dropped", "loc") == 0;
            std::filesystem::remove(day);
            if (held >= 0) close(held);
            const bool written = WriteLogInfo("PLENK Manager: written again", "loc") == 1;
            stop = true;
            writer.join();
            std::lock_guard lock(toldMutex);
            for (const std::string& text : told) std::fprintf(stderr, "told: %s\n", text.c_str());
            const std::string log = TodaysLog(home.path());
            return dropped && written && told == std::vector<std::string>{said} &&
                   log.find("written again") != std::string::npos && log.find("dropped") == std::string::npos;
        };
        EXPECT_EXIT(std::exit(child() ? 0 : 1), ::testing::ExitedWithCode(0),
                    "PLENK Manager: The log cannot be written: cannot open ");
        EXPECT_TRUE(std::filesystem::is_empty(ElsewhereOf(day))) << "a file was made through a link at the name";
    }
}

// The day's file replaced by a copy of itself (cp, then mv over the name, as
// an editor saves) at the moment a line has gone into it: the line is in the
// day's file once. The copy is made by a SIGIO handler that the write's own
// inotify event raises, so it runs before the writing thread does anything
// else.
namespace copy_after_write {
char g_day[4096];
char g_copy[4096];
int g_watch = -1;
volatile std::sig_atomic_t g_copied = 0;

void CopyOverTheDaysFile(int)
{
    char events[4096];
    while (read(g_watch, events, sizeof events) > 0) {}
    if (g_copied) return;
    const int in = open(g_day, O_RDONLY | O_CLOEXEC);
    const int out = open(g_copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char buffer[4096];
    for (ssize_t got; (got = read(in, buffer, sizeof buffer)) > 0;)
        if (write(out, buffer, static_cast<std::size_t>(got)) != got) return;
    close(in);
    close(out);
    if (rename(g_copy, g_day) == 0) g_copied = 1;
}
}  // namespace copy_after_write

TEST(LogBinding, ALineIsOnceInTheDaysFileWhenACopyReplacesItJustAfterTheLine)
{
    namespace cw = copy_after_write;
    TempDir home;
    const std::string day = home / ("data/logs/" + Today() + ".log");
    ExpectInChild([&] {
        LoadLoggerLibraryFrom(kLibraryFolder, home.path());
        if (WriteLogInfo("PLENK Manager: before", "loc") != 1) return false;
        std::snprintf(cw::g_day, sizeof cw::g_day, "%s", day.c_str());
        std::snprintf(cw::g_copy, sizeof cw::g_copy, "%s.copy", day.c_str());
        cw::g_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        struct sigaction action {};
        action.sa_handler = &cw::CopyOverTheDaysFile;
        sigaction(SIGIO, &action, nullptr);
        const f_owner_ex owner{F_OWNER_TID, gettid()};
        if (inotify_add_watch(cw::g_watch, day.c_str(), IN_MODIFY) < 0 ||
            fcntl(cw::g_watch, F_SETOWN_EX, &owner) != 0 || fcntl(cw::g_watch, F_SETFL, O_ASYNC | O_NONBLOCK) != 0) {
            std::perror("inotify");
            return false;
        }
        const bool written = WriteLogInfo("PLENK Manager: the copied line", "loc") == 1 &&
                             WriteLogInfo("PLENK Manager: the next line", "loc") == 1;
        const std::string log = plenk::test::ReadFile(day);
        if (!cw::g_copied) std::fprintf(stderr, "no copy was made\n");
        if (CountOf(log, "the copied line") != 1 || CountOf(log, "the next line") != 1)
            std::fprintf(stderr, "not once each:\n%s", log.c_str());
        return written && cw::g_copied && CountOf(log, "before") == 1 && CountOf(log, "the copied line") == 1 &&
               CountOf(log, "the next line") == 1 && log.find("the copied line") < log.find("the next line");
    });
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
