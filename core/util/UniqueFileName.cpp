/*
 * Finds a file name that fits the length limit and, unless overwriting, is still free.
 * MakeUniqueFileName counts upwards and has FitFileName shorten the stem anew for each number, so
 * the number and the extension survive the cut.
 */
#include "core/util/UniqueFileName.h"

#include <sys/stat.h>

namespace plenk {
namespace {

bool EntryExists(const std::string& path)
{
    struct stat st {};
    // lstat also sees a link that leads nowhere; stat would call that name free.
    return lstat(path.c_str(), &st) == 0;
}

// The text cut to at most `limit` bytes, never inside a UTF-8 character.
std::string CutAtCharacter(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string FitFileName(const std::string& path, const std::string& suffix)
{
    const auto slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    // A dot before nameAt belongs to a folder: "/a.b/c" has no extension.
    std::size_t extensionAt = dot == std::string::npos || dot < nameAt ? path.size() : dot;
    // An "extension" that leaves no room for the name is part of the name.
    if (path.size() - extensionAt + suffix.size() >= kMaxFileNameBytes) extensionAt = path.size();
    const std::string stem = path.substr(nameAt, extensionAt - nameAt), extension = path.substr(extensionAt);
    // "(12)" and ".pdf" leave 247 bytes for the stem; the check above keeps the extension from
    // pushing this below zero.
    const std::size_t room = kMaxFileNameBytes - suffix.size() - extension.size();
    return path.substr(0, nameAt) + CutAtCharacter(stem, room) + suffix + extension;
}

std::string MakeUniqueFileName(const std::string& path, bool overwrite)
{
    const std::string fitted = FitFileName(path);
    if (overwrite || !EntryExists(fitted)) return fitted;
    for (long n = 1;; ++n) {
        std::string candidate = FitFileName(path, "(" + std::to_string(n) + ")");
        if (!EntryExists(candidate)) return candidate;
    }
}

}  // namespace plenk
