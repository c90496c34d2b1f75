/*
 * Tells whether a failed write met a full disk, from its error or from the volume's free blocks,
 * and words the note.
 */
#include "core/util/NoSpaceNote.h"

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

namespace plenk {

std::string NoSpaceNote(const std::string& folder, int error)
{
    const bool told = error == ENOSPC || error == EDQUOT;
    struct statvfs volume {};
    // f_bavail leaves out blocks reserved for root, so a volume can count as full before its last
    // block.
    const bool full = statvfs(folder.c_str(), &volume) == 0 && volume.f_bavail == 0;
    if (!told && !full) return {};
    return " (no space left on the device holding " + folder + ": " + std::strerror(told ? error : ENOSPC) + ")";
}

std::string FolderOfPath(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace plenk
