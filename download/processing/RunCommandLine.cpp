#include "download/processing/RunCommandLine.h"

#include "core/log/Log.h"
#include "platform/process/Spawn.h"

#include <cerrno>
#include <cstdint>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "Utility";
const std::string kFileNameField = "%filename%";

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string WithFilePath(std::string word, const std::string& filePath)
{
    for (auto at = word.find(kFileNameField); at != std::string::npos;
         at = word.find(kFileNameField, at + filePath.size()))
        word.replace(at, kFileNameField.size(), filePath);
    return word;
}

}  // namespace

std::vector<std::string> CommandLineArguments(const std::string& commandLine, const std::string& filePath)
{
    std::vector<std::string> words;
    std::string word;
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
    if (started) started(ProgramStartText(program.pid, platform::ProcessStartTime(program.pid)));
    platform::ReleaseHeld(program);
    // Processing waits for the user's program, as the next delivery may depend on it.
    int status = 0;
    while (waitpid(program.pid, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        WriteLogDebug("Utility: RunCommandLine: " + argv[0] + " ended with status " + std::to_string(status),
                      PLENK_LOCATION(kUnit));
    return true;
}

std::string ProgramStartText(pid_t pid, unsigned long long startTime)
{
    return std::to_string(pid) + " " + std::to_string(startTime);
}

bool WaitForStartedProgram(const std::string& start)
{
    std::istringstream text(start);
    long long pid = 0;
    unsigned long long startTime = 0;
    if (!(text >> pid >> startTime) || pid <= 0 || pid > INT32_MAX || startTime == 0) return false;
    if (platform::ProcessStartTime(static_cast<pid_t>(pid)) != startTime) return false;
    WriteLogInfo("Utility: RunCommandLine: the program that an earlier run started (process " + std::to_string(pid) +
                     ") still runs; waiting for it to end",
                 PLENK_LOCATION(kUnit));
    platform::WaitForProcessEnd(static_cast<pid_t>(pid), startTime);
    return true;
}

}  // namespace plenk
