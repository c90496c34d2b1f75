#pragma once
#include "core/log/Log.h"

#include <string>
#include <vector>

namespace plenk::test {

// Stands in for the logging library's entry points while alive, so a test
// sees every line the code under test writes, at each level.
class LogCapture final {
public:
    LogCapture()
    {
        Lines().clear();
        PlenkAgent::LogDebug = &Debug;
        PlenkAgent::LogInfo = &Info;
        PlenkAgent::LogError = &Error;
        PlenkAgent::LogFatal = &Fatal;
    }
    ~LogCapture() { ResetLoggerEntryPoints(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "LEVEL message" per line, in order.
    const std::vector<std::string>& lines() const { return Lines(); }
    std::string all() const
    {
        std::string text;
        for (const auto& line : Lines()) text += line + "\n";
        return text;
    }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static int Add(const char* level, const char* message, const char* location)
    {
        Lines().push_back(std::string(level) + " " + message + " @" + location);
        return 0;
    }
    static int Debug(const char* m, const char* l) { return Add("DEBUG", m, l); }
    static int Info(const char* m, const char* l) { return Add("INFO", m, l); }
    static int Error(const char* m, const char* l) { return Add("ERROR", m, l); }
    static int Fatal(const char* m, const char* l) { return Add("FATAL", m, l); }
};

}  // namespace plenk::test
