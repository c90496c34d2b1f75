#pragma once
// The libburn job of an audio burn: one disc, one session, one audio track
// per source with its CD-Text, built the same for every drive. Lives in the
// optical module only.
#include "platform/optical/AudioDiscJob.h"

namespace plenk::platform {

class LibburnDiscJob final : public AudioDiscJob {
public:
    // libburn makes CD-Text packs only once the disc has a title, so the
    // title comes first: each track's texts are then checked as they come.
    explicit LibburnDiscJob(const std::string& discTitle);
    ~LibburnDiscJob() override;
    LibburnDiscJob(const LibburnDiscJob&) = delete;
    LibburnDiscJob& operator=(const LibburnDiscJob&) = delete;

    bool AddTrack(const std::string& pcmPath, std::string& error) override;
    bool SetCdText(int track, const std::string& performer, const std::string& title, std::string& error) override;
    int CdTextPackCount() const override;
    const std::vector<BurnTrack>& Tracks() const override { return m_tracks; }
    const std::string& DiscTitle() const override { return m_discTitle; }
    const std::string& DiscPerformer() const override { return m_discPerformer; }
    std::int64_t TotalSectors() const override;
    std::int64_t TrackSectors(std::size_t index) const override { return m_sectors.at(index); }
    burn::burn_disc* Disc() const override { return m_disc; }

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
