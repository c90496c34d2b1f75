#include "download/processing/FolderRefusalNote.h"

#include "core/util/NoSpaceNote.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISREG(mode)) return "a file";
    return "no folder";
}

std::string LinkTarget(const std::string& path)
{
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

std::string NoFolderNote(const std::string& folder)
{
    const std::string named = " (the folder " + folder;
    struct stat link {};
    struct stat st {};
    if (lstat(folder.c_str(), &link) != 0) return named + " does not exist)";
    if (stat(folder.c_str(), &st) != 0) {
        if (S_ISLNK(link.st_mode)) return named + " is a link to " + LinkTarget(folder) + ", which leads nowhere)";
        return named + " cannot be reached: " + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(st.st_mode)) return named + " is " + KindOf(st.st_mode) + ", no folder)";
    return {};
}

std::string FolderRefusalNote(const std::string& folder, int error)
{
    if (std::string full = NoSpaceNote(folder, error); !full.empty()) return full;
    if (std::string noFolder = NoFolderNote(folder); !noFolder.empty() || error == 0) return noFolder;
    return " (the folder " + folder + " cannot take the file: " + std::strerror(error) + ")";
}

}  // namespace plenk
