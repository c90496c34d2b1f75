#pragma once
// Cue sheets of image drives: the files a cue names (to check them before
// libcdio reads them) and the cue of a burnt audio image.
#include <cstdint>
#include <string>
#include <vector>

namespace plenk::platform {

class AudioDiscJob;

struct CueFile {
    std::string path;                  // resolved against the cue's folder
    std::int64_t lastIndexSector = 0;  // the highest INDEX position inside it
};

bool ListCueFiles(const std::string& cuePath, std::vector<CueFile>& files, std::string& error);

// The cue of one bin holding the job's tracks back to back, with its CD-Text.
std::string CueSheetText(const std::string& binName, const AudioDiscJob& job);

}  // namespace plenk::platform
