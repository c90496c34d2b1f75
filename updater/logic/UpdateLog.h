#pragma once
#include <string>

namespace plenk {

// The updater's own log: plain lines, no time, appended to
// "<per-user state folder>/Log Files/UpdateLogFile.txt", and only when that
// folder exists (it is never created: a user turns the log on by making it).
class UpdateLog final {
public:
    UpdateLog();  // the per-user state folder's file
    explicit UpdateLog(std::string path) : m_path(std::move(path)) {}

    void WriteLog(const std::string& text) const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace plenk
