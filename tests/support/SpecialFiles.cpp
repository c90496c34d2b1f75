/*
 * Creates file system entries that are not regular files, using one system call for each kind and
 * reporting a failed call as a test failure without stopping. The socket entry goes through the
 * helper that can also be used alone.
 */
#include "tests/support/SpecialFiles.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace plenk::test {

std::vector<SpecialFile> MakeSpecialFiles(const TempDir& dir, const std::string& extension)
{
    const std::vector<SpecialFile> files = {{"FIFO", dir / ("pipe." + extension)},
                                            {"folder", dir / ("folder." + extension)},
                                            {"link to /dev/zero", dir / ("zero." + extension)},
                                            {"socket", dir / ("socket." + extension)}};
    // The indexes follow the order of the list above. These calls fail on an existing name, so use
    // each extension once per folder.
    EXPECT_EQ(mkfifo(files[0].path.c_str(), 0600), 0);
    EXPECT_EQ(mkdir(files[1].path.c_str(), 0700), 0);
    EXPECT_EQ(symlink("/dev/zero", files[2].path.c_str()), 0);
    MakeSocketFile(files[3].path);
    return files;
}

void MakeSocketFile(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating null; strncpy would cut a longer path.
    EXPECT_LT(path.size(), sizeof address.sun_path);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(sock);  // the socket file stays
}

}  // namespace plenk::test
