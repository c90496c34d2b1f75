/*
 * Makes the name, the folder and the lines of the result log and appends its entries. Write holds
 * the mutex for a whole entry and opens and closes the file each time, so entries from different
 * threads do not mix and no file stays open between them.
 */
#include "diagnostic/logic/ResultLog.h"

#include "platform/fs/FileIo.h"
#include "platform/process/UserHome.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk::diag {

std::string ResultLogFileName(const std::tm& localDate)
{
    char name[64];
    // std::tm counts years from 1900 and months from 0, so tm_year 130 with tm_mon 0 gives
    // 2030-01.
    std::snprintf(name, sizeof name, "PLENKDIAGRESULTS_%04d-%02d-%02d.log", localDate.tm_year + 1900,
                  localDate.tm_mon + 1, localDate.tm_mday);
    return name;
}

std::string ChooseResultLogFolder()
{
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    // Creating a file in a folder takes search permission as well as write permission.
    if (!error && access(current.c_str(), W_OK | X_OK) == 0) return current.string();
    const std::filesystem::path folder = platform::UserStateFolder("PLENKManagerDiag");
    std::filesystem::create_directories(folder, error);
    // create_directories leaves the mode to the umask, so it is set explicitly, also on a folder
    // that was already there.
    chmod(folder.c_str(), 0700);
    return folder.string();
}

ResultLog::ResultLog(std::string path) : m_path(std::move(path)) {}

std::string FormatResultLine(ResultLogLevel level, const std::tm& t, const std::string& message)
{
    const char* name = nullptr;
    switch (level) {
        case RESULT_DEBUG:
            name = "DEBUG";
            break;
        case RESULT_ERROR:
            name = "ERROR";
            break;
        case RESULT_FATAL:
            name = "FATAL";
            break;
    }
    if (!name) return {};
    char stamp[32];
    // For 9:05:07 and RESULT_ERROR the line is "09h:05m:07s : DIAGNOSE ERROR : " and the message.
    std::snprintf(stamp, sizeof stamp, "%02dh:%02dm:%02ds", t.tm_hour, t.tm_min, t.tm_sec);
    return std::string(stamp) + " : DIAGNOSE " + name + " : " + message;
}

void ResultLog::Write(ResultLogLevel level, const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_lastMessage = message;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::FILE* file = platform::OpenFileStream(m_path, "a");
    if (!file) return;
    std::string line = FormatResultLine(level, local, message) + "\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

std::string ResultLog::LastMessage() const
{
    std::lock_guard lock(m_mutex);
    return m_lastMessage;
}

}  // namespace plenk::diag
