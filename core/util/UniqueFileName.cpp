#include "core/util/UniqueFileName.h"

#include <sys/stat.h>

namespace plenk {
namespace {

bool EntryExists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string MakeUniqueFileName(const std::string& path, bool overwrite)
{
    if (overwrite || !EntryExists(path)) return path;
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    std::string base = path.substr(0, dot), extension = path.substr(dot);
    for (long n = 1;; ++n) {
        std::string candidate = base + "(" + std::to_string(n) + ")" + extension;
        if (!EntryExists(candidate)) return candidate;
    }
}

}  // namespace plenk
