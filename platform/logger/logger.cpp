// liblogger.so: daily log files "YYYY-MM-DD.log" in data/logs/ of the home
// folder, one line per call with time, severity, thread, message and location.
//
// Entry points (C linkage, bound by name with dlsym):
//   int LogDebug/LogInfo/LogWarn/LogError/LogFatal(const char* message, const char* location)
//   int SessPut(const char* key, const char* value)
//   int SessGet(const char* key, char* buffer, uint32_t size)
//   int LogSetFolder(const char* folder)        -- where the daily files go
//   int LogSetWatcher(void (*watcher)(int written, const char* why))
//                                               -- told when lines stop or start being written
// Each returns 1 when it did its work, 0 otherwise.
#include "platform/fs/FileIo.h"
#include "platform/process/ProgramFolder.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#define LOGGER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Watcher = void (*)(int written, const char* why);

// Writes each line into the file named after the day it is written on, the
// one that path names at the time: a day's file removed or renamed while the
// program runs is made afresh. Only a regular file (or a link to one) is
// written: anything else at the day's name (a FIFO, a folder, a socket, a
// device) is a log that cannot be written, and is never waited on. A line
// that cannot be written is dropped; the next one tries the file again, so
// writing goes on once the folder can be written.
class DailyDateSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    ~DailyDateSink() override { Close(); }

    void set_folder(std::string folder)
    {
        std::lock_guard lock(mutex_);
        m_folder = std::move(folder);
        Close();
        m_day.clear();
        m_state = State::Unknown;
    }

    void set_watcher(Watcher watcher)
    {
        std::lock_guard lock(mutex_);
        m_watcher = watcher;
    }

    // Whether the last line reached its file; asked once for each line (a
    // line that never reached the sink reads as not written).
    bool take_written()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(m_written, false);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        m_written = false;
        if (m_folder.empty()) return;
        std::string day = DayOf(msg.time);
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        const std::string_view line(formatted.data(), formatted.size());
        if (std::string why = OpenTheDaysFile(day); !why.empty()) return Tell(false, why);
        off_t end = 0;
        if (std::string why = Append(line, end); !why.empty()) return Tell(false, why);
        // The name may have gone to another file while the line was written
        // (the day's file removed, renamed, or replaced by a copy of itself):
        // the line goes into the file with the name too, unless that file
        // holds it already where it was written (a copy made after it).
        if (!OpenFileIsTheDays()) {
            if (std::string why = OpenTheDaysFile(day); !why.empty()) return Tell(false, why);
            if (!HoldsAt(line, end)) {
                if (std::string why = Append(line, end); !why.empty()) return Tell(false, why);
            }
        }
        m_written = true;
        Tell(true, {});
    }

    void flush_() override {}  // every line is written through at once

private:
    enum class State { Unknown, Writing, Failing };

    // Keeps the file that the day's path names open: the open one while the
    // name still names it, else the one there now. Empty, or why not.
    std::string OpenTheDaysFile(const std::string& day)
    {
        if (day == m_day && OpenFileIsTheDays()) return {};
        Close();
        m_day = day;
        return Open(DayPath());
    }

    // Opens the regular file at `path` (a link to one followed) without
    // waiting on anything else there, or makes it: in the folder itself,
    // never through a link, so a link to nowhere at the name cannot put the
    // log outside its folder.
    std::string Open(const std::string& path)
    {
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
        if (ec) return "cannot make the folder " + m_folder + ": " + ec.message();
        m_fd = OpenForAppending(path, 0);
        if (m_fd < 0 && errno == ENOENT) m_fd = OpenForAppending(path, O_CREAT | O_EXCL | O_NOFOLLOW);
        // Made by another meanwhile, or a link to nowhere (which stays ENOENT).
        if (m_fd < 0 && errno == EEXIST) m_fd = OpenForAppending(path, 0);
        if (m_fd >= 0) return {};
        if (m_open.st_mode != 0) return NotARegularFile(path, m_open.st_mode);
        return "cannot open " + path + ": " + std::strerror(errno);
    }

    // Read too where the file allows it, to see whether a copy holds a line.
    int OpenForAppending(const std::string& path, int create)
    {
        const int fd = plenk::platform::OpenRegularFile(path, O_RDWR | O_APPEND | create, m_open);
        if (fd >= 0 || errno != EACCES) return fd;
        return plenk::platform::OpenRegularFile(path, O_WRONLY | O_APPEND | create, m_open);
    }

    static std::string NotARegularFile(const std::string& path, mode_t mode)
    {
        return "cannot open " + path + ": it is " + plenk::platform::FileKindName(mode) + ", not a regular file";
    }

    // Appends `line` to the open file; `end` gets where it ends there.
    std::string Append(std::string_view line, off_t& end)
    {
        errno = 0;
        if (!plenk::platform::WriteAll(m_fd, line.data(), line.size())) {
            const int error = errno != 0 ? errno : EIO;
            Close();  // opened afresh for the next line
            return "cannot write " + DayPath() + ": " + std::strerror(error);
        }
        end = ::lseek(m_fd, 0, SEEK_CUR);  // appending leaves the offset after the line
        return {};
    }

    // Whether the open file holds `line` just before `end` (false where it
    // cannot be read).
    bool HoldsAt(std::string_view line, off_t end) const
    {
        const off_t start = end - static_cast<off_t>(line.size());
        if (end <= 0 || start < 0) return false;
        std::string there(line.size(), '\0');
        return plenk::platform::ReadAt(m_fd, start, there.data(), there.size()) && there == line;
    }

    std::string DayPath() const { return m_folder + "/" + m_day + ".log"; }

    // Whether the open file is still the one the day's path names: a person or
    // a rotation may have removed it, or put another file there.
    bool OpenFileIsTheDays() const
    {
        struct stat named {};
        return m_fd >= 0 && ::stat(DayPath().c_str(), &named) == 0 && named.st_dev == m_open.st_dev &&
               named.st_ino == m_open.st_ino;
    }

    void Close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    // The watcher hears of each change between lines written and lines dropped.
    void Tell(bool written, const std::string& why)
    {
        const State now = written ? State::Writing : State::Failing;
        if (now == m_state) return;
        m_state = now;
        if (m_watcher) m_watcher(written ? 1 : 0, why.c_str());
    }

    static std::string DayOf(spdlog::log_clock::time_point tp)
    {
        std::time_t t = spdlog::log_clock::to_time_t(tp);
        std::tm local{};
        localtime_r(&t, &local);
        char buf[16];
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
        return buf;
    }

    std::string m_folder;
    std::string m_day;
    int m_fd = -1;
    struct stat m_open {};  // the open file's identity
    State m_state = State::Unknown;
    Watcher m_watcher = nullptr;
    bool m_written = false;
};

// Empty for a home folder that does not exist: nothing is written (or made)
// below a home that was not found, until the program names its folder.
std::string DefaultFolder()
{
    if (const char* home = std::getenv("PLENK_HOME"); home && *home) {
        std::error_code ec;
        return std::filesystem::is_directory(home, ec) ? std::string(home) + "/data/logs" : std::string();
    }
    return plenk::platform::FolderOfSymbol(reinterpret_cast<const void*>(&DefaultFolder)) + "/data/logs";
}

struct Logger {
    std::shared_ptr<DailyDateSink> sink = std::make_shared<DailyDateSink>();
    spdlog::logger log{"plenk", sink};
    std::mutex writeMutex;
    std::mutex sessionMutex;
    std::map<std::string, std::string> session;

    Logger()
    {
        sink->set_folder(DefaultFolder());
        log.set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%t] %v");
        log.set_level(spdlog::level::debug);
        log.flush_on(spdlog::level::debug);
    }
};

Logger& Instance()
{
    static Logger logger;
    return logger;
}

int Write(spdlog::level::level_enum level, const char* message, const char* location)
{
    if (!message) return 0;
    try {
        Logger& logger = Instance();
        // One line at a time from here, so the sink's word is on this line.
        std::lock_guard lock(logger.writeMutex);
        logger.log.log(level, "{} ({})", message, location ? location : "");
        return logger.sink->take_written() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

LOGGER_EXPORT int LogDebug(const char* message, const char* location)
{
    return Write(spdlog::level::debug, message, location);
}
LOGGER_EXPORT int LogInfo(const char* message, const char* location)
{
    return Write(spdlog::level::info, message, location);
}
LOGGER_EXPORT int LogWarn(const char* message, const char* location)
{
    return Write(spdlog::level::warn, message, location);
}
LOGGER_EXPORT int LogError(const char* message, const char* location)
{
    return Write(spdlog::level::err, message, location);
}
LOGGER_EXPORT int LogFatal(const char* message, const char* location)
{
    return Write(spdlog::level::critical, message, location);
}

LOGGER_EXPORT int LogSetFolder(const char* folder)
{
    if (!folder || !*folder) return 0;
    Instance().sink->set_folder(folder);
    return 1;
}

// `watcher` is called with 0 and the reason when a line cannot be written
// after one that could (or as the first), with 1 when one is written again.
// It runs inside the log's lock, on the thread that wrote: it must not log.
LOGGER_EXPORT int LogSetWatcher(Watcher watcher)
{
    Instance().sink->set_watcher(watcher);
    return 1;
}

LOGGER_EXPORT int SessPut(const char* key, const char* value)
{
    if (!key || !value) return 0;
    auto& logger = Instance();
    std::lock_guard lock(logger.sessionMutex);
    logger.session[key] = value;
    return 1;
}

LOGGER_EXPORT int SessGet(const char* key, char* buffer, uint32_t size)
{
    if (!key || !buffer || size == 0) return 0;
    auto& logger = Instance();
    std::lock_guard lock(logger.sessionMutex);
    auto it = logger.session.find(key);
    if (it == logger.session.end()) return 0;
    std::strncpy(buffer, it->second.c_str(), size - 1);
    buffer[size - 1] = '\0';
    return 1;
}
