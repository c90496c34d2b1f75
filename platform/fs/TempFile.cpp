#include "platform/fs/TempFile.h"

#include "platform/fs/FolderEntries.h"
#include "platform/fs/PathNames.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plenk::platform {
namespace {

constexpr const char* kMarker = ".plenk-tmp.";
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kRandomPart = 6;  // mkstemp's XXXXXX

}  // namespace

int CreateTempBeside(const std::string& target, std::string& tempPath)
{
    auto slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = NameAfterLastSlash(target);
    // The temporary name must fit where the final one fits.
    const std::size_t room = kMaxName - 1 - std::char_traits<char>::length(kMarker) - kRandomPart;
    if (name.size() > room) name.resize(room);
    tempPath = folder + "." + name + kMarker + "XXXXXX";
    // mkostemp creates the file 0600.
    return mkostemp(tempPath.data(), O_CLOEXEC);
}

bool IsTempLeftoverName(const std::string& name)
{
    if (name.size() < 1 + std::char_traits<char>::length(kMarker) + kRandomPart || name.front() != '.') return false;
    auto at = name.rfind(kMarker);
    return at != std::string::npos && at >= 1 &&
           name.size() - at - std::char_traits<char>::length(kMarker) == kRandomPart;
}

int RemoveTempLeftovers(const std::string& folder, int depth)
{
    int removed = 0;
    std::vector<std::pair<std::string, int>> pending{{folder, depth}};
    while (!pending.empty()) {
        auto [current, levels] = std::move(pending.back());
        pending.pop_back();
        for (const std::string& name : FolderEntryNames(current)) {
            std::string path = current + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (levels > 0) pending.emplace_back(path, levels - 1);
            } else if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && IsTempLeftoverName(name) &&
                       unlink(path.c_str()) == 0) {
                ++removed;
            }
        }
    }
    return removed;
}

}  // namespace plenk::platform
