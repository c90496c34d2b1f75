#pragma once
#include <ctime>
#include <mutex>
#include <string>

namespace plenk::diag {

enum ResultLogLevel { RESULT_DEBUG = 0, RESULT_ERROR = 1, RESULT_FATAL = 2 };

// "PLENKDIAGRESULTS_YYYY-MM-DD.log" for the given local date.
std::string ResultLogFileName(const std::tm& localDate);

// The current folder when this user may write there, else the per-user state
// folder ($XDG_STATE_HOME or ~/.local/state, "/PLENKManagerDiag"), made 0700.
std::string ChooseResultLogFolder();

// The dated result log: one time-stamped line per entry, appended. The name
// is fixed when the log is made, so a run past midnight stays in one file.
class ResultLog final {
public:
    explicit ResultLog(std::string path);

    const std::string& Path() const { return m_path; }
    // The line "HHh:MMm:SSs : DIAGNOSE <LEVEL> : <message>" with the local
    // time; an entry that cannot be written is dropped.
    void Write(ResultLogLevel level, const std::string& message);
    // The last message written (whether or not the file took it).
    std::string LastMessage() const;

private:
    std::string m_path;
    mutable std::mutex m_mutex;
    std::string m_lastMessage;
};

// The line of one entry, without its line break.
std::string FormatResultLine(ResultLogLevel level, const std::tm& localTime, const std::string& message);

}  // namespace plenk::diag
