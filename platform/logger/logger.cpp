// liblogger.so: daily log files "YYYY-MM-DD.log" in data/logs/ of the home
// folder, one line per call with time, severity, thread, message and location.
//
// Entry points (C linkage, bound by name with dlsym):
//   int LogDebug/LogInfo/LogWarn/LogError/LogFatal(const char* message, const char* location)
//   int SessPut(const char* key, const char* value)
//   int SessGet(const char* key, char* buffer, uint32_t size)
//   int LogSetFolder(const char* folder)        -- where the daily files go
// Each returns 1 when it did its work, 0 otherwise.
#include "platform/process/ProgramFolder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#define LOGGER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Writes each line into the file named after the day it is written on.
class DailyDateSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void set_folder(std::string folder)
    {
        std::lock_guard lock(mutex_);
        m_folder = std::move(folder);
        m_file.close();
        m_day.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        if (m_folder.empty()) return;
        std::string day = DayOf(msg.time);
        if (day != m_day || !m_file.is_open()) {
            m_file.close();
            std::error_code ec;
            std::filesystem::create_directories(m_folder, ec);
            m_file.open(m_folder + "/" + day + ".log", std::ios::app | std::ios::binary);
            m_day = day;
        }
        if (!m_file) return;
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        m_file.write(formatted.data(), static_cast<std::streamsize>(formatted.size()));
    }

    void flush_() override { m_file.flush(); }

private:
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
    std::ofstream m_file;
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
        Instance().log.log(level, "{} ({})", message, location ? location : "");
        return 1;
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
