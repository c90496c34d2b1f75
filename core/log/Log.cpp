#include "core/log/Log.h"

#include "platform/process/ProgramFolder.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <utility>
#include <vector>

namespace PlenkAgent {
LogEntry LogDebug = nullptr;
LogEntry LogInfo = nullptr;
LogEntry LogWarn = nullptr;
LogEntry LogError = nullptr;
LogEntry LogFatal = nullptr;
SessGetEntry SessGet = nullptr;
SessPutEntry SessPut = nullptr;
}  // namespace PlenkAgent

namespace plenk {
namespace {

std::mutex g_bindMutex;
void* g_module = nullptr;

template <typename T>
T Bind(const char* name)
{
    return reinterpret_cast<T>(dlsym(g_module, name));
}

// A line written before the log was bound, kept for it: the start-up's first
// steps (the settings file's clean-up among them) run before the log is open,
// and what they did must still reach it.
struct HeldLine {
    PlenkAgent::LogEntry* entry;  // the entry point it goes to
    std::string message;
    std::string location;
};

// A process that never binds the log keeps no more than this.
constexpr std::size_t kMostHeldLines = 1000;

std::mutex g_heldMutex;
std::vector<HeldLine> g_held;
std::size_t g_heldDropped = 0;

int Call(PlenkAgent::LogEntry& entry, const std::string& message, const std::string& location)
{
    if (const PlenkAgent::LogEntry bound = entry) return bound(message.c_str(), location.c_str());
    std::lock_guard lock(g_heldMutex);
    // Bound since the look above: the held lines have gone out already.
    if (const PlenkAgent::LogEntry bound = entry) return bound(message.c_str(), location.c_str());
    if (g_held.size() < kMostHeldLines)
        g_held.push_back({&entry, message, location});
    else
        ++g_heldDropped;
    return kLoggerNotBound;
}

// Writes the held lines through the entry points just bound, in their order.
void WriteHeldLines()
{
    std::lock_guard lock(g_heldMutex);
    for (const HeldLine& line : g_held)
        if (const PlenkAgent::LogEntry bound = *line.entry) bound(line.message.c_str(), line.location.c_str());
    if (g_heldDropped > 0 && PlenkAgent::LogInfo) {
        const std::string dropped = "PLENK Manager: " + std::to_string(g_heldDropped) +
                                    " more line(s) written before the log was open were not kept";
        PlenkAgent::LogInfo(dropped.c_str(), PLENK_LOCATION("Log").c_str());
    }
    g_held.clear();
    g_held.shrink_to_fit();
    g_heldDropped = 0;
}

std::mutex g_problemMutex;
LogProblemHandler g_problemHandler;
bool g_problemSaid = false;  // and no line written since

// The library's word on its writing: lines dropped (and why), or written again.
void OnLogWriteChange(int written, const char* why)
{
    if (!written) return ReportLogUnwritable(why ? why : "");
    std::lock_guard lock(g_problemMutex);
    g_problemSaid = false;
}

}  // namespace

void SetLogProblemHandler(LogProblemHandler handler)
{
    std::lock_guard lock(g_problemMutex);
    g_problemHandler = std::move(handler);
}

void ReportLogUnwritable(const std::string& why)
{
    std::lock_guard lock(g_problemMutex);
    if (std::exchange(g_problemSaid, true)) return;
    const std::string text = "The log cannot be written: " + why;
    std::fprintf(stderr, "PLENK Manager: %s\n", text.c_str());
    if (g_problemHandler) g_problemHandler(text);
}

int LoadLoggerLibraryFrom(const std::string& folder, const std::string& homeFolder)
{
    std::lock_guard lock(g_bindMutex);
    if (g_module) return 0;
    // Only ever the library beside the program: never the working directory,
    // never a path that another user could plant a file in.
    if (folder.empty() || folder.front() != '/') return 0;
    g_module = dlopen((folder + "/liblogger.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_module) return 0;

    if (!homeFolder.empty()) {
        if (auto setFolder = Bind<int (*)(const char*)>("LogSetFolder")) setFolder((homeFolder + "/data/logs").c_str());
    }
    if (auto watch = Bind<int (*)(void (*)(int, const char*))>("LogSetWatcher")) watch(&OnLogWriteChange);
    PlenkAgent::LogDebug = Bind<PlenkAgent::LogEntry>("LogDebug");
    PlenkAgent::LogInfo = Bind<PlenkAgent::LogEntry>("LogInfo");
    PlenkAgent::LogWarn = Bind<PlenkAgent::LogEntry>("LogWarn");
    PlenkAgent::LogError = Bind<PlenkAgent::LogEntry>("LogError");
    PlenkAgent::LogFatal = Bind<PlenkAgent::LogEntry>("LogFatal");
    PlenkAgent::SessGet = Bind<PlenkAgent::SessGetEntry>("SessGet");
    PlenkAgent::SessPut = Bind<PlenkAgent::SessPutEntry>("SessPut");
    WriteHeldLines();
    return 0;
}

int LoadLoggerLibrary(const std::string& homeFolder)
{
    return LoadLoggerLibraryFrom(platform::ProgramFolder(), homeFolder);
}

void ResetLoggerEntryPoints()
{
    PlenkAgent::LogDebug = nullptr;
    PlenkAgent::LogInfo = nullptr;
    PlenkAgent::LogWarn = nullptr;
    PlenkAgent::LogError = nullptr;
    PlenkAgent::LogFatal = nullptr;
}

int WriteLogDebug(const std::string& message, const std::string& location)
{
    return Call(PlenkAgent::LogDebug, message, location);
}
int WriteLogInfo(const std::string& message, const std::string& location)
{
    return Call(PlenkAgent::LogInfo, message, location);
}
int WriteLogError(const std::string& message, const std::string& location)
{
    return Call(PlenkAgent::LogError, message, location);
}
int WriteLogFatal(const std::string& message, const std::string& location)
{
    return Call(PlenkAgent::LogFatal, message, location);
}

std::string LocationText(const char* unit, int line)
{
    return std::string("./") + unit + ".cpp" + "; line:" + std::to_string(line);
}

}  // namespace plenk
