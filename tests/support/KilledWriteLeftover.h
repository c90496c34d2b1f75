#pragma once
#include "tests/support/TempDir.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace plenk::test {

// The id of a process that has ended: no writer runs under it.
inline pid_t GoneProcess()
{
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    return gone;
}

// The temporary file a whole-file write of `path` by `writer`, killed
// half-way, leaves beside it (".<name>.plenk-tmp.<pid>.XXXXXX"), with `bytes`.
inline std::string PlantKilledWriteLeftover(const std::string& path, const std::string& bytes,
                                            pid_t writer = GoneProcess())
{
    const std::string::size_type slash = path.rfind('/') + 1;
    const std::string leftover =
        path.substr(0, slash) + "." + path.substr(slash) + ".plenk-tmp." + std::to_string(writer) + ".a1b2c3";
    WriteFile(leftover, bytes);
    return leftover;
}

}  // namespace plenk::test
