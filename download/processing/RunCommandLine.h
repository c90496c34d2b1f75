#pragma once
#include <string>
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
bool RunCommandLine(const std::string& commandLine, const std::string& filePath);

}  // namespace plenk
