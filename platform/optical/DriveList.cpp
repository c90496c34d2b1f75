/*
 * Builds the list of drives, real ones first, then one image drive for each cue path in
 * PLENK_CD_IMAGES.
 */
#include "platform/optical/DriveList.h"

#include "platform/optical/BurnerDrive.h"
#include "platform/optical/ImageDrive.h"

#include <cstdlib>
#include <sstream>

namespace plenk::platform {

std::vector<std::unique_ptr<OpticalDrive>> ImageDrivesFrom(const std::string& cueList)
{
    std::vector<std::unique_ptr<OpticalDrive>> drives;
    std::istringstream list(cueList);
    std::string cue;
    // Empty parts are skipped, so "a.cue::b.cue" gives two drives. A path need not exist yet:
    // ImageDrive treats a missing cue as a blank disc.
    while (std::getline(list, cue, ':'))
        if (!cue.empty()) drives.push_back(std::make_unique<ImageDrive>(cue));
    return drives;
}

std::vector<std::unique_ptr<OpticalDrive>> FindOpticalDrives()
{
    std::vector<std::unique_ptr<OpticalDrive>> drives;
    for (DriveIdentity& identity : ScanBurnerDrives())
        drives.push_back(std::make_unique<BurnerDrive>(std::move(identity)));
    const char* images = std::getenv("PLENK_CD_IMAGES");
    // An unset variable comes back as null, which must not reach std::string.
    for (auto& image : ImageDrivesFrom(images ? images : "")) drives.push_back(std::move(image));
    return drives;
}

}  // namespace plenk::platform
