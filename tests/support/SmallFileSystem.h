#pragma once
#include "tests/support/TempDir.h"

#include <string>

namespace plenk::test {

// A small tmpfs mounted over a folder for the length of a test (tests run as
// root); `mounted` is false where mounting is not permitted. `options` are
// more mount options ("ro", "nr_inodes=1").
class SmallFileSystem final {
public:
    SmallFileSystem(const std::string& folder, const char* size, const std::string& options = {}) : m_folder(folder)
    {
        const std::string all = "size=" + std::string(size) + (options.empty() ? "" : "," + options);
        mounted = RunStatus("mount -t tmpfs -o " + all + " plenk-full '" + folder + "'") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted) RunStatus("umount '" + m_folder + "'");
    }
    // From now on every write to it fails, the root user's too.
    bool MakeReadOnly() { return mounted && RunStatus("mount -o remount,ro '" + m_folder + "'") == 0; }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted = false;

private:
    static int RunStatus(const std::string& command)
    {
        int status = -1;
        RunCommand(command + " 2>/dev/null", &status);
        return status;
    }
    std::string m_folder;
};

}  // namespace plenk::test
