#pragma once
#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace plenk::test {

// A path with a media name that is no regular file.
struct SpecialFile {
    std::string kind;  // "FIFO", "folder", "link to /dev/zero", "socket"
    std::string path;
};

// A named pipe, a folder, a symbolic link to /dev/zero and a Unix socket in
// `dir`, each named "<kind-word>.<extension>". Opening the pipe for reading
// blocks until a writer comes; reading /dev/zero never ends.
std::vector<SpecialFile> MakeSpecialFiles(const TempDir& dir, const std::string& extension);

// A Unix socket bound at `path` and closed: the socket file stays.
void MakeSocketFile(const std::string& path);

}  // namespace plenk::test
