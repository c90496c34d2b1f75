#pragma once
#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace plenk::test {

// An `xdg-open` first on PATH that writes each argument it gets on a line of
// its own, so a test sees exactly what the program handed over, and counts
// its runs. PATH is restored when it ends.
class RecordingOpener final {
public:
    RecordingOpener();
    ~RecordingOpener();
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // The arguments of the first run, waiting for it up to 20 s; empty when none came.
    std::vector<std::string> WaitForArguments() const;
    bool Ran() const;
    // How many times it was started so far.
    int Runs() const;

private:
    TempDir m_dir;
    std::string m_oldPath;
};

}  // namespace plenk::test
