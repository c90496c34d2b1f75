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
#include <sys/stat.h>
#include <unistd.h>

#define LOGGER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Watcher = void (*)(int written, const char* why);

// Whether the calling thread's last line reached its file.
thread_local bool t_written = false;

// Writes each line into the file named after the day it is written on, the
// one that path names at the time: a day's file removed or renamed while the
// program runs is made afresh. A line that cannot be written is dropped; the
// next one tries the file again, so writing goes on once the folder can be
// written.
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

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        t_written = false;
        if (m_folder.empty()) return;
        std::string day = DayOf(msg.time);
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        // A line that went into a file the day's name no longer names (removed
        // or renamed while it was written) is written again into the new one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (day != m_day || !OpenFileIsTheDays()) {
                Close();
                m_day = day;
                if (std::string why = Open(DayPath()); !why.empty()) return Tell(false, why);
            }
            errno = 0;
            if (!plenk::platform::WriteAll(m_fd, formatted.data(), formatted.size())) {
                const int error = errno != 0 ? errno : EIO;
                Close();  // opened afresh for the next line
                return Tell(false, "cannot write " + DayPath() + ": " + std::strerror(error));
            }
            if (OpenFileIsTheDays()) break;
        }
        t_written = true;
        Tell(true, {});
    }

    void flush_() override {}  // every line is written through at once

private:
    enum class State { Unknown, Writing, Failing };

    std::string Open(const std::string& path)
    {
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
        if (ec) return "cannot make the folder " + m_folder + ": " + ec.message();
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (m_fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
        if (::fstat(m_fd, &m_open) != 0) m_open = {};
        return {};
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
        t_written = false;
        Instance().log.log(level, "{} ({})", message, location ? location : "");
        return t_written ? 1 : 0;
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
