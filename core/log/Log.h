#pragma once
#include <cstdint>
#include <functional>
#include <string>

// The binding of the logging library (liblogger.so), loaded at run time from
// the program's own folder. A line written before it is bound is held (up to
// a limit) and written when it is bound.
namespace PlenkAgent {
using LogEntry = int (*)(const char* message, const char* location);
using SessGetEntry = int (*)(const char* key, char* buffer, std::uint32_t size);
using SessPutEntry = int (*)(const char* key, const char* value);

extern LogEntry LogDebug;
extern LogEntry LogInfo;
extern LogEntry LogWarn;
extern LogEntry LogError;
extern LogEntry LogFatal;
extern SessGetEntry SessGet;
extern SessPutEntry SessPut;
}  // namespace PlenkAgent

namespace plenk {

constexpr int kLoggerNotBound = 1002;

// Binds liblogger.so from the program's folder, once; later calls change
// nothing. Daily files go to <home>/data/logs when a home folder is given.
// The lines held until then are written first. Returns 0 in every case.
int LoadLoggerLibrary(const std::string& homeFolder = {});

// The same from an explicit folder (the program's folder in production).
int LoadLoggerLibraryFrom(const std::string& folder, const std::string& homeFolder = {});

// Sets every log entry point to null (the main window does this before binding).
void ResetLoggerEntryPoints();

// Where a person hears that the log cannot be written (a window's notice),
// besides standard error, which always does. Called on any thread, once until
// lines are written again; it must not write to the log itself.
using LogProblemHandler = std::function<void(const std::string& text)>;
void SetLogProblemHandler(LogProblemHandler handler);

// Says that the log cannot be written and why ("cannot make the folder
// <path>: <reason>"), unless that was said and no line was written since.
void ReportLogUnwritable(const std::string& why);

// Call the matching entry point; 1002 when unbound, the line then held for the binding.
int WriteLogDebug(const std::string& message, const std::string& location);
int WriteLogInfo(const std::string& message, const std::string& location);
int WriteLogError(const std::string& message, const std::string& location);
int WriteLogFatal(const std::string& message, const std::string& location);

// "./<unit>.cpp; line:<n>": the location text that goes with every line.
std::string LocationText(const char* unit, int line);

}  // namespace plenk

// Location text of the calling line for a source unit, e.g. PLENK_LOCATION("Utility").
#define PLENK_LOCATION(unit) ::plenk::LocationText(unit, __LINE__)
