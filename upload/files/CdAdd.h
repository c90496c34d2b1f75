#pragma once
#include "upload/files/UploadPageModel.h"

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

// Without a CD drive layer: there is no disc to choose from.
class NoCdDrive final : public CdRipSource {
public:
    std::optional<CdChoice> ChooseTracks() override;
    std::optional<std::vector<RippedTrack>> Rip(const CdChoice&, const std::vector<std::string>&) override
    {
        return std::nullopt;
    }
};

// The record of a ripped track for each page; `guid` names the ripped file.
std::vector<std::string> ReleaseCdRecord(const CdTrack& track, const RippedTrack& ripped, const std::string& guid);
std::vector<std::string> OrderCdRecord(const CdTrack& track, const RippedTrack& ripped, const std::string& guid);

// A release edit's text after a rip: the disc's text while the edit is empty
// or already holds it, "Various" once two discs differ.
std::string DiscText(const std::string& current, const std::string& discText);

}  // namespace plenk
