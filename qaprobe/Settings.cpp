/*
 * Loads a text file of key=value lines once, during construction, and afterwards answers look-ups
 * from the entries held in memory. Read takes the file line by line: Trimmed strips the ends,
 * SplitAtEquals cuts the rest, and a line with exactly two parts becomes an entry, kept in file
 * order. Blank lines and lines starting with # are skipped. A file that cannot be opened leaves
 * the list empty, so look-ups then yield their defaults.
 */
#include "qaprobe/Settings.h"

#include "platform/fs/AtomicFile.h"
#include "qaprobe/Logger.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <locale>
#include <sstream>

namespace {

std::string Trimmed(const std::string& line)
{
    const std::locale& classic = std::locale::classic();
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && std::isspace(line[begin], classic)) ++begin;
    while (end > begin && std::isspace(line[end - 1], classic)) --end;
    return line.substr(begin, end - begin);
}

// Gives one part more than there are equals signs and keeps empty parts: "a=" yields "a" and "",
// while "a=b=c" yields three parts, which Read reports and drops. Blanks around the sign stay in
// the parts.
std::vector<std::string> SplitAtEquals(const std::string& line)
{
    std::vector<std::string> parts(1);
    for (char c : line) {
        if (c == '=')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace

// m_logger must be set before Read runs, because Read may call Report.
Settings::Settings(const char* path, Logger* logger) : m_logger(logger), m_path(path ? path : "")
{
    if (!m_path.empty()) Read();
}

Settings::~Settings() { m_logger = nullptr; }

void Settings::Report(const std::string& logText, const std::string& consoleText) const
{
    if (m_logger)
        m_logger->Log(logText);
    else
        std::fputs(consoleText.c_str(), stdout);
}

void Settings::Read()
{
    std::string bytes;
    if (!plenk::platform::ReadWholeFile(m_path, bytes)) {
        Report("settings: Unable to open settings file '" + m_path + "'.",
               "settings: Unable to open settings file '" + m_path + "'.\n");
        return;
    }
    try {
        std::istringstream file(bytes);
        std::string line;
        while (std::getline(file, line)) {
            const std::string trimmed = Trimmed(line);
            if (trimmed.empty() || trimmed[0] == '#') continue;
            std::vector<std::string> parts = SplitAtEquals(trimmed);
            if (parts.size() == 2)
                m_entries.emplace_back(std::move(parts[0]), std::move(parts[1]));
            else
                Report("settings: error parsing line '" + trimmed + "'.",
                       "Settings: error parsing line '" + trimmed + "'.\n");
        }
    } catch (const std::exception&) {
        Report("settings: an error has occurred while parsing the settings file.",
               "settings: an error has occurred while parsing the settings file.\n");
    }
}

std::string Settings::GetValueOf(const char* key, const char* defaultValue) const
{
    const size_t length = std::strlen(key);
    for (const auto& [entryKey, value] : m_entries) {
        // Comparing only the first `length` characters makes file order matter: with "ab=1" before
        // "a=2", a look-up of "a" returns "1".
        if (entryKey.compare(0, length, key) != 0) continue;
        // An empty value ends the search here; later entries with the same prefix are not tried.
        return value.empty() ? std::string(defaultValue) : value;
    }
    return defaultValue;
}
