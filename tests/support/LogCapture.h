#pragma once
#include "core/log/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace plenk::test {

// Points the logging library's entry points at an in-memory list for the
// life of the object, so a test sees exactly the lines the code under test
// wrote, at each level, from any thread.
class LogCapture final {
public:
    LogCapture()
    {
        clear();
        PlenkAgent::LogDebug = &Debug;
        PlenkAgent::LogInfo = &Info;
        PlenkAgent::LogError = &Error;
        PlenkAgent::LogFatal = &Fatal;
    }
    ~LogCapture() { ResetLoggerEntryPoints(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "LEVEL message @location" per line, in order.
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(Mutex());
        return Lines();
    }
    std::string all() const
    {
        std::string text;
        for (const auto& line : lines()) text += line + "\n";
        return text;
    }
    bool contains(const std::string& text) const
    {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void clear()
    {
        std::lock_guard lock(Mutex());
        Lines().clear();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static int Add(const char* level, const char* message, const char* location)
    {
        std::lock_guard lock(Mutex());
        Lines().push_back(std::string(level) + " " + message + " @" + location);
        return 0;
    }
    static int Debug(const char* m, const char* l) { return Add("DEBUG", m, l); }
    static int Info(const char* m, const char* l) { return Add("INFO", m, l); }
    static int Error(const char* m, const char* l) { return Add("ERROR", m, l); }
    static int Fatal(const char* m, const char* l) { return Add("FATAL", m, l); }
};

}  // namespace plenk::test
