/*
 * Swaps the four logging entry points for functions that append to one list shared by the whole
 * process. The constructor empties that list, and the destructor resets the entry points, so
 * captures that overlap in time would disturb each other.
 */
#include "tests/webservices/LogCapture.h"

#include "core/log/Log.h"

#include <mutex>

namespace plenk::test {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

template <const char* Level>
int Capture(const char* message, const char* location)
{
    std::lock_guard lock(g_mutex);
    g_lines.push_back(std::string(Level) + "|" + message + "|" + location);
    return 0;
}

constexpr char kDebug[] = "DEBUG";
constexpr char kInfo[] = "INFO";
constexpr char kError[] = "ERROR";
constexpr char kFatal[] = "FATAL";

}  // namespace

LogCapture::LogCapture()
{
    clear();
    PlenkAgent::LogDebug = Capture<kDebug>;
    PlenkAgent::LogInfo = Capture<kInfo>;
    PlenkAgent::LogError = Capture<kError>;
    PlenkAgent::LogFatal = Capture<kFatal>;
}

LogCapture::~LogCapture() { ResetLoggerEntryPoints(); }

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(g_mutex);
    return g_lines;
}

bool LogCapture::contains(const std::string& text) const
{
    // lines() takes the lock and returns a copy; locking here as well would lock a non-recursive
    // mutex twice.
    for (const auto& line : lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void LogCapture::clear()
{
    std::lock_guard lock(g_mutex);
    g_lines.clear();
}

}  // namespace plenk::test
