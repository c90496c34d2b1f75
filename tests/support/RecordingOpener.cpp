/*
 * Puts a shell script named xdg-open first on PATH and reads back what it recorded. A run becomes
 * one folder under runs/, so counting runs is counting folders, and the files inside are split at
 * their NULs. Nothing is cached: the methods read the disk afresh when called.
 */
#include "tests/support/RecordingOpener.h"

#include "tests/support/PollUntil.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace plenk::test {
namespace {

// Each run writes its record (arguments and environment, each entry ended by
// a NUL) into a folder of its own, then moves that into runs/ in one rename,
// so a reader never sees half a record.
const char kOpener[] =
    "#!/bin/sh\n"
    "record=$(mktemp -d \"$0.writing.XXXXXX\") || exit 1\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$record/arguments\"\n"
    "env -0 > \"$record/environment\"\n"
    "mv \"$record\" \"${0%/*}/runs/\"\n";

std::vector<std::string> Entries(const std::string& bytes)
{
    std::vector<std::string> entries;
    // Empty entries are kept and an unended tail is dropped: "a", NUL, NUL, "b" gives "a" and "".
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) break;
        entries.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

std::vector<std::string> RecordFolders(const std::string& runs)
{
    std::vector<std::string> folders;
    DIR* dir = opendir(runs.c_str());
    if (!dir) return folders;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") folders.push_back(runs + "/" + name);
    }
    closedir(dir);
    return folders;
}

}  // namespace

// An unset PATH is taken as empty, since a std::string cannot be built from null.
RecordingOpener::RecordingOpener() : m_oldPath(std::getenv("PATH") ? std::getenv("PATH") : "")
{
    WriteFile(m_dir / "xdg-open", kOpener);
    // The PATH search passes over files without the execute bit.
    chmod((m_dir / "xdg-open").c_str(), 0755);
    mkdir((m_dir / "runs").c_str(), 0700);
    // The old PATH stays behind the new folder because the script itself needs mktemp, env and mv
    // from it.
    setenv("PATH", (m_dir.path() + ":" + m_oldPath).c_str(), 1);
}

RecordingOpener::~RecordingOpener() { setenv("PATH", m_oldPath.c_str(), 1); }

bool RecordingOpener::Ran() const { return Runs() > 0; }

int RecordingOpener::Runs() const { return static_cast<int>(RecordFolders(m_dir / "runs").size()); }

std::vector<OpenerRun> RecordingOpener::Recorded() const
{
    std::vector<OpenerRun> runs;
    for (const std::string& folder : RecordFolders(m_dir / "runs")) {
        OpenerRun run;
        run.arguments = Entries(ReadFile(folder + "/arguments"));
        // Splits at the first '=', so "A=b=c" is stored as A with the value "b=c".
        for (const std::string& entry : Entries(ReadFile(folder + "/environment")))
            run.environment.emplace(entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
        runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<std::string> RecordingOpener::WaitForArguments() const
{
    // Once Ran() held there is at least one record, which front() below relies on.
    if (!PollUntil([this] { return Ran(); })) return {};
    return Recorded().front().arguments;
}

}  // namespace plenk::test
