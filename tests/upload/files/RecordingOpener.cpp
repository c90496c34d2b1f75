/*
 * Puts a shell script named xdg-open into a temp folder and that folder in front of PATH, then
 * learns of a run only from the files the script leaves there. An object must exist before the
 * program under test looks up the opener, and its destructor puts the saved PATH back.
 */
#include "tests/upload/files/RecordingOpener.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace plenk::test {

RecordingOpener::RecordingOpener() : m_oldPath(std::getenv("PATH") ? std::getenv("PATH") : "")
{
    // Written to a temp name and renamed, so a reader never sees half a record.
    WriteFile(
        m_dir / "xdg-open",
        "#!/bin/sh\necho run >> \"$0.runs\"\n: > \"$0.tmp\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.tmp\"; "
        "done\nmv \"$0.tmp\" \"$0.args\"\n");
    chmod((m_dir / "xdg-open").c_str(), 0755);
    setenv("PATH", (m_dir.path() + ":" + m_oldPath).c_str(), 1);
}

RecordingOpener::~RecordingOpener() { setenv("PATH", m_oldPath.c_str(), 1); }

bool RecordingOpener::Ran() const
{
    struct stat st {};
    return stat((m_dir / "xdg-open.args").c_str(), &st) == 0;
}

// The script adds its line here before it writes the arguments, so this can be 1 while Ran is
// still false.
int RecordingOpener::Runs() const
{
    const std::string runs = ReadFile(m_dir / "xdg-open.runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
}

std::vector<std::string> RecordingOpener::WaitForArguments() const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Ran() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> arguments;
    if (!Ran()) return arguments;
    std::istringstream lines(ReadFile(m_dir / "xdg-open.args"));
    for (std::string line; std::getline(lines, line);) arguments.push_back(line);
    return arguments;
}

}  // namespace plenk::test
