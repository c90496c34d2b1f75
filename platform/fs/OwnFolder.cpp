/*
 * Judges paths by stat, lstat and realpath; Resolved gives an empty string for a path that does
 * not resolve, which IsReachedWithoutLink takes as a no.
 */
#include "platform/fs/OwnFolder.h"

#include "platform/fs/FileIo.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace plenk::platform {
namespace {

std::string Resolved(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

std::string NonRegularFileAt(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? std::string() : FileKindName(st.st_mode);
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "a link to nowhere";
    return {};
}

bool IsReachedWithoutLink(const std::string& home, const std::string& below)
{
    const std::string folder = Resolved(home + "/" + below), base = Resolved(home);
    if (folder.empty() || base.empty()) return false;
    // With home /a and below data/tmp this is /a/data/tmp; were data a link to /b, folder would be
    // /b/tmp and differ. Links inside home itself do not count, since base is already resolved.
    std::string expected = std::filesystem::path(base + "/" + below).lexically_normal().string();
    while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
    struct stat st {};
    return folder == expected && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace plenk::platform
