/*
 * Plans the output paths of a CD rip; only the folder is made here, and the paths are returned
 * even when making it fails.
 */
#include "core/media/CdRipSource.h"

#include "core/util/Utility.h"

#include <filesystem>
#include <system_error>

namespace plenk {

std::vector<std::string> CdRipTargets(const std::string& homeFolder, std::size_t count,
                                      std::vector<std::string>& guids)
{
    const std::string folder = homeFolder + "/data/tmp/upload/";
    std::error_code error;
    std::filesystem::create_directories(folder, error);  // a failed rip reports a missing folder
    std::vector<std::string> targets;
    // Cleared first, so that entries of an earlier call cannot shift guids against targets.
    guids.clear();
    for (std::size_t i = 0; i < count; ++i) {
        guids.push_back(CreateGuidText());
        targets.push_back(folder + guids.back() + ".wav");
    }
    return targets;
}

}  // namespace plenk
