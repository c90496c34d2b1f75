#include "core/util/StaysSaid.h"

#include <filesystem>
#include <mutex>
#include <set>

namespace plenk {

bool FirstSayingThatItStays(const std::string& path)
{
    // For the whole run: a start is one process.
    static std::mutex mutex;
    static std::set<std::string> said;
    const std::string key = std::filesystem::path(path).lexically_normal().string();
    std::lock_guard lock(mutex);
    return said.insert(key).second;
}

}  // namespace plenk
