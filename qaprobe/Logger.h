#pragma once
#include "qaprobe/Export.h"

#include <string>

// The local time of day as "[hh:mm:ss]".
QAPROBE_API std::string TimeStamp();

// Time-stamped lines to the log file (opened and closed per line) and,
// optionally, to standard output.
class QAPROBE_API Logger {
public:
    explicit Logger(const char* path);
    ~Logger();

    void Log(const char* text);
    void Log(const std::string& text) { Log(text.c_str()); }
    void SetOutput(bool file, bool console);
    void SetLogFile(const char* path);
    void EmptyLog();

private:
    bool m_fileOutput = true;
    bool m_consoleOutput = false;
    std::string m_path;
};
