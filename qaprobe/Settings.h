#pragma once
#include "qaprobe/Export.h"

#include <string>
#include <utility>
#include <vector>

class Logger;

// The key=value lines of qatester.cfg, read once; look-ups by key prefix.
class QAPROBE_API Settings {
public:
    Settings(const char* path, Logger* logger);
    ~Settings();

    // The first entry whose key begins with `key`, when its value is not
    // empty; else `defaultValue`.
    std::string GetValueOf(const char* key, const char* defaultValue) const;

private:
    void Read();
    void Report(const std::string& logText, const std::string& consoleText) const;

    Logger* m_logger;
    std::string m_path;
    std::vector<std::pair<std::string, std::string>> m_entries;
};
