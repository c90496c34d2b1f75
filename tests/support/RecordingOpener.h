#pragma once
#include "tests/support/TempDir.h"

#include <map>
#include <string>
#include <vector>

namespace plenk::test {

// One run of the stand-in opener: its arguments, and the environment it was
// started with.
struct OpenerRun {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
};

// An `xdg-open` first on PATH (the stand-in for the desktop's opener, which
// cannot open anything here) that records each run, its arguments exactly as
// they came and its environment, so a test sees what the program handed
// over. PATH is restored when it ends.
class RecordingOpener final {
public:
    RecordingOpener();
    ~RecordingOpener();
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // The arguments of the one run a test expects, waiting for it up to the
    // hang guard; empty when none came.
    std::vector<std::string> WaitForArguments() const;
    bool Ran() const;
    // How many runs have been recorded so far.
    int Runs() const;
    // The runs recorded so far, in no particular order.
    std::vector<OpenerRun> Recorded() const;

private:
    TempDir m_dir;
    std::string m_oldPath;
};

}  // namespace plenk::test
