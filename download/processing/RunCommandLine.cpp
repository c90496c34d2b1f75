/*
 * Turns a rule's command line into an argument vector, runs it as a child process without a shell,
 * and blocks until that child ends. A start passes through three stages: the child is spawned
 * held, its id and start time are handed to the caller, and only then is it released. A later run
 * can give that noted text back, and the code then decides whether the same program is still alive
 * and waits for it instead of having it started twice. Both paths split the command line with the
 * same function, so the arguments compared later match those used at the start.
 */
#include "download/processing/RunCommandLine.h"

#include "core/log/Log.h"
#include "platform/process/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "Utility";
const std::string kFileNameField = "%filename%";

// A directory can carry the execute bit too, hence the regular-file test. The leading slash keeps
// the working directory from deciding which file is meant.
bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string WithFilePath(std::string word, const std::string& filePath)
{
    // The search resumes behind the inserted path: a path that itself contains the field would
    // otherwise be replaced again without end.
    for (auto at = word.find(kFileNameField); at != std::string::npos;
         at = word.find(kFileNameField, at + filePath.size()))
        word.replace(at, kFileNameField.size(), filePath);
    return word;
}

// Whether `arguments` end with `program`'s: a script runs with its
// interpreter's words before its own.
bool EndsWith(const std::vector<std::string>& arguments, const std::vector<std::string>& program)
{
    // The size test comes first, as the iterator would otherwise point before the beginning.
    // {"/bin/sh", "/opt/a.sh", "/v/x.mov"} ends with {"/opt/a.sh", "/v/x.mov"}.
    return !program.empty() && arguments.size() >= program.size() &&
           std::equal(program.begin(), program.end(), arguments.end() - static_cast<std::ptrdiff_t>(program.size()));
}

}  // namespace

std::vector<std::string> CommandLineArguments(const std::string& commandLine, const std::string& filePath)
{
    std::vector<std::string> words;
    std::string word;
    // `inWord` is kept apart from `word` being empty so that "" still yields an empty argument:
    // /opt/run "a b"c "" gives /opt/run, a bc and an empty word.
    bool inWord = false, quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(WithFilePath(word, filePath));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank behind it; an unclosed quote runs to the end of the line.
    if (inWord) words.push_back(WithFilePath(word, filePath));
    return words;
}

bool RunCommandLine(const std::string& commandLine, const std::string& filePath,
                    const std::function<void(const std::string& start)>& started)
{
    std::vector<std::string> argv = CommandLineArguments(commandLine, filePath);
    if (argv.empty() || !IsExecutableFile(argv[0])) {
        WriteLogError("Utility: RunCommandLine: " + (argv.empty() ? std::string("(empty)") : argv[0]) +
                          " is no executable file; the rule is not run.",
                      PLENK_LOCATION(kUnit));
        return false;
    }
    platform::HeldProcess program = platform::SpawnHeld(argv);
    if (program.pid < 0) {
        WriteLogError("Utility: RunCommandLine: unable to start " + argv[0], PLENK_LOCATION(kUnit));
        return false;
    }
    // Must precede the release, or a kill in between could leave a running program that nobody
    // noted.
    if (started) started(ProgramStartText(program.pid, platform::ProcessStartTime(program.pid)));
    platform::ReleaseHeld(program);
    // Processing waits for the user's program, as the next delivery may depend on it.
    int status = 0;
    while (waitpid(program.pid, &status, 0) < 0 && errno == EINTR) {}
    // A failing program is only logged; the result stays true because it was started. The number
    // is the raw wait status, so exit code 1 shows as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        WriteLogDebug("Utility: RunCommandLine: " + argv[0] + " ended with status " + std::to_string(status),
                      PLENK_LOCATION(kUnit));
    return true;
}

std::string ProgramStartText(pid_t pid, unsigned long long startTime)
{
    return std::to_string(pid) + " " + std::to_string(startTime);
}

bool WaitForStartedProgram(const std::string& start, const std::string& commandLine, const std::string& filePath)
{
    std::istringstream text(start);
    long long noted = 0;
    unsigned long long startTime = 0;
    if (!(text >> noted >> startTime) || noted <= 0 || noted > INT32_MAX || startTime == 0) return false;
    const auto pid = static_cast<pid_t>(noted);
    // The system reuses process ids, so the id counts only together with its start time.
    const auto lives = [&] { return platform::ProcessStartTime(pid) == startTime; };
    // Noted while still held: if its run was killed before releasing it, it
    // ends without running anything; if released at the kill, it turns into
    // the program in a moment. Until then it runs this program's own file.
    const auto held = [&] { return pid != getpid() && lives() && platform::RunsThisProgram(pid); };
    if (held())
        WriteLogInfo("Utility: RunCommandLine: the process " + std::to_string(pid) +
                         " noted for the program that an earlier run started has not run it yet; waiting until it "
                         "runs it or ends",
                     PLENK_LOCATION(kUnit));
    const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held() && std::chrono::steady_clock::now() < heldUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Checked again, since the process may have ended during the wait above.
    if (!lives()) return false;
    if (!EndsWith(platform::ProcessArguments(pid), CommandLineArguments(commandLine, filePath))) {
        WriteLogInfo("Utility: RunCommandLine: the process " + std::to_string(pid) +
                         " noted for the program that an earlier run started is not that program; it runs now",
                     PLENK_LOCATION(kUnit));
        return false;
    }
    WriteLogInfo("Utility: RunCommandLine: the program that an earlier run started (process " + std::to_string(pid) +
                     ") still runs; waiting for it to end",
                 PLENK_LOCATION(kUnit));
    // The process was started by an earlier run and is no child of this one, so waitpid cannot
    // wait for it.
    platform::WaitForProcessEnd(pid, startTime);
    return true;
}

}  // namespace plenk
