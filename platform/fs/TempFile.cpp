#include "platform/fs/TempFile.h"

#include "platform/fs/FileIo.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/PathNames.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plenk::platform {
namespace {

constexpr const char* kMarker = ".plenk-tmp.";
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kRandomPart = 6;  // mkstemp's XXXXXX
constexpr int kNameAttempts = 100;

// The temporary name for `target` with its random part still "XXXXXX".
std::string TempTemplateBeside(const std::string& target)
{
    auto slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = NameAfterLastSlash(target);
    // The temporary name must fit where the final one fits.
    const std::size_t room = kMaxName - 1 - std::char_traits<char>::length(kMarker) - kRandomPart;
    if (name.size() > room) name.resize(room);
    return folder + "." + name + kMarker + std::string(kRandomPart, 'X');
}

// Replaces the template's random part with letters and digits, as mkstemp does.
void FillRandomPart(std::string& path)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (std::size_t i = path.size() - kRandomPart; i < path.size(); ++i) path[i] = kLetters[pick(random)];
}

}  // namespace

int CreateTempBeside(const std::string& target, std::string& tempPath)
{
    tempPath = TempTemplateBeside(target);
    // mkostemp creates the file 0600.
    return mkostemp(tempPath.data(), O_CLOEXEC);
}

bool RenameToTempBeside(const std::string& from, const std::string& target, std::string& tempPath)
{
    std::string candidate = TempTemplateBeside(target);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        FillRandomPart(candidate);
        if (RenameNoReplace(from, candidate)) {
            tempPath = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;  // errno EEXIST
}

bool IsTempLeftoverName(const std::string& name)
{
    if (name.size() < 1 + std::char_traits<char>::length(kMarker) + kRandomPart || name.front() != '.') return false;
    auto at = name.rfind(kMarker);
    return at != std::string::npos && at >= 1 &&
           name.size() - at - std::char_traits<char>::length(kMarker) == kRandomPart;
}

int RemoveTempFilesBeside(const std::string& target)
{
    // The template with its random part cut off: what every such name of `target` begins with.
    std::string prefix = NameAfterLastSlash(TempTemplateBeside(target));
    prefix.resize(prefix.size() - kRandomPart);
    const std::string folder = FolderOf(target);
    int removed = 0;
    for (const std::string& name : FolderEntryNames(folder)) {
        if (name.size() != prefix.size() + kRandomPart || name.compare(0, prefix.size(), prefix) != 0 ||
            !IsTempLeftoverName(name))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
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
