#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plenk {

// A rule's command line as an argument vector: blanks separate words,
// double quotes group blanks into a word (and are dropped). Every
// "%filename%" is replaced by `filePath` after the split, so the path stays
// inside its one argument whatever it holds.
std::vector<std::string> CommandLineArguments(const std::string& commandLine, const std::string& filePath);

// Runs the rule's program on a file and waits for it to end, without a
// shell. The first word must name an existing executable file by an
// absolute path. False, with a log line, when it is no such file or does
// not start.
// `started`, when given, hears the program's start (ProgramStartText) while
// the program is held, before it runs anything: a caller that notes it can
// tell later whether that program still runs.
bool RunCommandLine(const std::string& commandLine, const std::string& filePath,
                    const std::function<void(const std::string& start)>& started = {});

// "<process id> <start time>" of a started program.
std::string ProgramStartText(pid_t pid, unsigned long long startTime);

// Waits for the program of `start` (ProgramStartText) to end when it still
// runs as the program of `commandLine` on `filePath`. True when it was
// running, false when it no longer ran or never ran that program (a start
// noted while the program was held, whose run was killed before releasing it).
bool WaitForStartedProgram(const std::string& start, const std::string& commandLine, const std::string& filePath);

}  // namespace plenk
