#pragma once
// Every drive the jobs may use: the real drives libburn finds, then the image
// drives named by PLENK_CD_IMAGES (cue paths separated by ':').
#include "platform/optical/OpticalDrive.h"

#include <memory>

namespace plenk::platform {

// Needs started optical libraries (StartOpticalLibraries).
std::vector<std::unique_ptr<OpticalDrive>> FindOpticalDrives();

// The image drives of a PLENK_CD_IMAGES value.
std::vector<std::unique_ptr<OpticalDrive>> ImageDrivesFrom(const std::string& cueList);

}  // namespace plenk::platform
