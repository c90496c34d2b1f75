/*
 * Plain arithmetic and formatting for the track list: sector numbers become minute, second and
 * frame, and two such positions become a length.
 */
#include "tools/optical/DiscTrackRows.h"

#include <cstdio>

namespace plenk {

CdPosition PositionOfLba(std::int32_t lba)
{
    // At 75 sectors a second, LBA 0 becomes 00:02:00.
    const std::int32_t sector = lba + 150;
    return {sector / (75 * 60), sector / 75 % 60, sector % 75};
}

std::string TrackLengthText(const CdPosition& start, const CdPosition& end)
{
    int seconds = (end.minute - start.minute) * 60 + (end.second - start.second);
    // From 00:02:50 to 03:02:10 gives 180, then 179 seconds: "02:59".
    if (end.frame < start.frame) --seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

std::string TrackRowName(int discPosition)
{
    char text[32];
    std::snprintf(text, sizeof text, "Track%02d", discPosition);
    return text;
}

}  // namespace plenk
