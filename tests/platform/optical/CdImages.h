#pragma once
// Cue/bin images made at test time: each audio track a sox tone of whole
// seconds (whole sectors), optionally after a data track.
#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace plenk::test {

struct CdImage {
    std::string cue;
    std::string bin;
    std::vector<std::string> trackPcm;  // raw PCM of each audio track
};

CdImage MakeCdImage(const TempDir& dir, const std::string& name, const std::vector<int>& seconds,
                    bool dataFirst = false);

// Track rows of `cd-info --cue-file`: number, start sector, audio flag; the
// lead-out as number 170.
struct CdInfoTrack {
    int number = 0;
    int lsn = 0;
    bool audio = false;
};
std::vector<CdInfoTrack> CdInfoTracks(const std::string& cue);

// Runs a program by argument vector; fails the test on a non-zero exit.
std::string RunTool(const std::vector<std::string>& argv);

}  // namespace plenk::test
