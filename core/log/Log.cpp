#include "core/log/Log.h"

#include "platform/process/ProgramFolder.h"

#include <dlfcn.h>
#include <mutex>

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

int Call(PlenkAgent::LogEntry entry, const std::string& message, const std::string& location)
{
    if (!entry) return kLoggerNotBound;
    return entry(message.c_str(), location.c_str());
}

}  // namespace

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
    PlenkAgent::LogDebug = Bind<PlenkAgent::LogEntry>("LogDebug");
    PlenkAgent::LogInfo = Bind<PlenkAgent::LogEntry>("LogInfo");
    PlenkAgent::LogWarn = Bind<PlenkAgent::LogEntry>("LogWarn");
    PlenkAgent::LogError = Bind<PlenkAgent::LogEntry>("LogError");
    PlenkAgent::LogFatal = Bind<PlenkAgent::LogEntry>("LogFatal");
    PlenkAgent::SessGet = Bind<PlenkAgent::SessGetEntry>("SessGet");
    PlenkAgent::SessPut = Bind<PlenkAgent::SessPutEntry>("SessPut");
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
