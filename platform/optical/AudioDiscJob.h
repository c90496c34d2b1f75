#pragma once
// The libburn job of an audio burn: one disc, one session, one audio track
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

// Made in the optical module (OpticalLibrary::NewAudioDiscJob): the program
// reaches it only through the virtual members and the inline ones, so none
// of libburn is linked into it.
class AudioDiscJob {
public:
    // libburn makes CD-Text packs only once the disc has a title, so the
    // title comes first: each track's texts are then checked as they come.
    explicit AudioDiscJob(const std::string& discTitle);
    virtual ~AudioDiscJob();
    AudioDiscJob(const AudioDiscJob&) = delete;
    AudioDiscJob& operator=(const AudioDiscJob&) = delete;

    // Adds a track of raw CD audio (whole sectors). False when the file cannot
    // be opened or more than 99 tracks would result.
    virtual bool AddTrack(const std::string& pcmPath, std::string& error);

    // Stores the CD-Text of a track (from 1; 0 = the disc), once per track.
    // Empty texts are not written. False, with nothing stored, when the texts
    // would not fit the lead-in.
    virtual bool SetCdText(int track, const std::string& performer, const std::string& title, std::string& error);

    // Number of 18-byte CD-Text packs of the lead-in (0 without texts), or -1.
    int CdTextPackCount() const;

    const std::vector<BurnTrack>& Tracks() const { return m_tracks; }
    const std::string& DiscTitle() const { return m_discTitle; }
    const std::string& DiscPerformer() const { return m_discPerformer; }
    std::int64_t TotalSectors() const;
    std::int64_t TrackSectors(std::size_t index) const { return m_sectors.at(index); }
    burn::burn_disc* Disc() const { return m_disc; }

private:
    burn::burn_disc* m_disc = nullptr;
    burn::burn_session* m_session = nullptr;
    std::vector<burn::burn_track*> m_burnTracks;
    std::vector<BurnTrack> m_tracks;
    std::vector<std::int64_t> m_sectors;
    std::string m_discTitle;
    std::string m_discPerformer;
};

}  // namespace plenk::platform
