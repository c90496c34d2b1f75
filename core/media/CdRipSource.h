#pragma once
// "Add From CD" as the pages and the scanner see it: the track choice and the rip behind one
// small interface, so the release, order and scanner pages share the CD
// windows (and tests put in a stand-in drive).
#include <optional>
#include <string>
#include <vector>

namespace plenk {

// One track of the CD track choice with the texts its row takes.
struct CdTrack {
    bool selected = false;
    std::string name;
    std::string artist;
    std::string album;
    std::string songwriter;
    std::string publisher;
    std::string contributingArtists;
    std::string composer;
    std::string isrc;
    std::string genre;
    std::string length;  // "mm:ss"
    int discNumber = 0;
    int trackNumber = 0;
};

// The choice made in the CD track dialog, with the disc's own texts.
struct CdChoice {
    std::vector<CdTrack> tracks;
    std::string discArtist;
    std::string discTitle;
};

// What the rip reports per track.
struct RippedTrack {
    bool ripped = false;
    std::string format;  // "WAV"
    std::string size;    // "%d KB" with thousands separators
    std::string origin;  // "CD"
    std::string path;
};

// The CD track dialog and the rip dialog, behind one small interface.
class CdRipSource {
public:
    virtual ~CdRipSource() = default;
    // The tracks to rip; nothing when the user cancels.
    virtual std::optional<CdChoice> ChooseTracks() = 0;
    // Rips the selected tracks to the given paths (one per track of the
    // choice); nothing when the rip was cancelled or failed.
    virtual std::optional<std::vector<RippedTrack>> Rip(const CdChoice& choice,
                                                        const std::vector<std::string>& targets) = 0;
};

// Where a rip of `count` tracks writes: one WAV per track in the home
// folder's "data/tmp/upload/" (made when missing), named by a new GUID each,
// which `guids` receives in the same order.
std::vector<std::string> CdRipTargets(const std::string& homeFolder, std::size_t count,
                                      std::vector<std::string>& guids);

}  // namespace plenk
