#pragma once
// The rows of a disc's track list: "Track01" and its length "MM:SS".
#include <cstdint>
#include <string>

namespace plenk {

struct DiscTrackRow {
    std::string name;    // Track01 ...; empty for a data track
    std::string second;  // always empty
    std::string length;  // MM:SS
    bool audio = false;
    int discPosition = 0;  // from 1
};

struct CdPosition {
    int minute = 0;
    int second = 0;
    int frame = 0;
};

// The position of a sector number as a drive reports it (150 sectors of lead-in).
CdPosition PositionOfLba(std::int32_t lba);

// Whole seconds from start to end, one less when the end frame is below the
// start frame, as "MM:SS" (each part at least two digits).
std::string TrackLengthText(const CdPosition& start, const CdPosition& end);

// "Track09", "Track10".
std::string TrackRowName(int discPosition);

}  // namespace plenk
