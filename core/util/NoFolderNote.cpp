#include "core/util/NoFolderNote.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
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

// The note on what stands at `path` (a link followed to its end): empty for
// a folder, none where nothing is.
std::optional<std::string> WhatStandsAt(const std::string& path)
{
    const std::string named = " (the folder " + path;
    struct stat link {};
    struct stat st {};
    if (lstat(path.c_str(), &link) != 0) {
        const int error = errno;
        if (error == ENOENT) return std::nullopt;
        return named + " cannot be reached: " + UnreachableText(error) + ")";
    }
    const bool followed = stat(path.c_str(), &st) == 0;
    const int error = errno;
    if (followed && S_ISDIR(st.st_mode)) return std::string();
    const std::string linked = S_ISLNK(link.st_mode) ? " is a link to " + LinkTarget(path) + ", which" : std::string();
    if (!followed) {
        if (!linked.empty() && error == ENOENT) return named + linked + " leads nowhere)";
        return named + " cannot be reached: " + UnreachableText(error) + ")";
    }
    return named + (linked.empty() ? " is " : linked + " is ") + KindOf(st.st_mode) + ", no folder)";
}

}  // namespace

std::string NoFolderNote(const std::string& folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    // What stands in the way may be the folder or any folder above it (a
    // release folder below a video folder that is a FIFO): the first part
    // from the root that is no folder is named.
    const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
    std::filesystem::path part;
    for (const auto& component : path) {
        part /= component;
        if (component.empty()) continue;  // the trailing "/" of "a/b/"
        const std::optional<std::string> note = WhatStandsAt(part.string());
        if (!note) break;  // nothing in the way: the rest is missing
        if (!note->empty()) return *note;
    }
    return " (the folder " + folder + " does not exist)";
}

std::string UnreachableText(int error)
{
    // The system's "symbolic links" is not what a user calls them.
    return error == ELOOP ? std::string("too many levels of links") : std::string(std::strerror(error));
}

}  // namespace plenk
