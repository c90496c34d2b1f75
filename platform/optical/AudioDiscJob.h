#pragma once
// An audio burn: one disc, one session, one audio track
// per source with its CD-Text, built the same for every drive. A real drive
// writes it Disc-At-Once; an image drive writes the same tracks and texts as
// a cue/bin.
#include "platform/optical/OpticalDrive.h"

namespace burn {
struct burn_disc;
struct burn_session;
struct burn_track;
}  // namespace burn

namespace plenk::platform {

// An audio burn as the program builds it: made in the optical module
// (OpticalLibrary::NewAudioDiscJob) and reached only through this interface,
// so none of libburn is linked into the program.
class AudioDiscJob {
public:
    virtual ~AudioDiscJob() = default;

    // Adds a track of raw CD audio (whole sectors). False when the file cannot
    // be opened or more than 99 tracks would result.
    virtual bool AddTrack(const std::string& pcmPath, std::string& error) = 0;

    // Stores the CD-Text of a track (from 1; 0 = the disc), once per track.
    // Empty texts are not written. False, with nothing stored, when the texts
    // would not fit the lead-in.
    virtual bool SetCdText(int track, const std::string& performer, const std::string& title, std::string& error) = 0;

    // Number of 18-byte CD-Text packs of the lead-in (0 without texts), or -1.
    virtual int CdTextPackCount() const = 0;

    virtual const std::vector<BurnTrack>& Tracks() const = 0;
    virtual const std::string& DiscTitle() const = 0;
    virtual const std::string& DiscPerformer() const = 0;
    virtual std::int64_t TotalSectors() const = 0;
    virtual std::int64_t TrackSectors(std::size_t index) const = 0;
    virtual burn::burn_disc* Disc() const = 0;
};

}  // namespace plenk::platform
