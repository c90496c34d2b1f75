/*
 * Writes time-stamped lines to a log file and, when switched on, to standard output. The file is
 * opened in append mode and closed again for each line, so a new path or output setting applies
 * from the next call.
 */
#include "qaprobe/Logger.h"

#include "platform/fs/FileIo.h"

#include <cstdio>
#include <ctime>

std::string TimeStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[25];
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d]", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

Logger::Logger(const char* path) : m_path(path ? path : "") {}

Logger::~Logger() = default;

void Logger::Log(const char* text)
{
    if (!text || !*text) return;
    const std::string stamp = TimeStamp();
    if (m_consoleOutput) std::printf("%s %s\n", stamp.c_str(), text);
    // An empty path disables file output without an error.
    if (!m_fileOutput || m_path.empty()) return;
    std::FILE* file = plenk::platform::OpenFileStream(m_path, "a");
    if (!file) {
        // This goes to standard output even when console output is off.
        std::printf("%s Error: Unable to open log file.\n", stamp.c_str());
        return;
    }
    std::fprintf(file, "%s %s\n", stamp.c_str(), text);
    std::fclose(file);
}

void Logger::SetOutput(bool file, bool console)
{
    m_fileOutput = file;
    m_consoleOutput = console;
}

void Logger::SetLogFile(const char* path) { m_path = path ? path : ""; }

void Logger::EmptyLog()
{
    if (m_path.empty()) return;
    // Opening for writing truncates the file; nothing needs to be written.
    if (std::FILE* file = plenk::platform::OpenFileStream(m_path, "w")) std::fclose(file);
}
