/*
 * Replaces a real disc with generated tones, so code that takes a CdRipSource can be tested
 * without a drive. ChooseTracks makes up the track list, and Rip then writes one file per track to
 * the target path at the same index, which means targets must be at least as long as the track
 * list.
 */
#pragma once
#include "core/util/Utility.h"
#include "tests/support/TempDir.h"
#include "core/media/CdRipSource.h"

#include <string>
#include <vector>

namespace plenk::test {

// Stands in for the CD track and rip dialogs: offers `tracks` tracks and
// "rips" each selected one as a 16-bit 44.1 kHz WAV made by sox.
class SoxCdRipSource final : public CdRipSource {
public:
    explicit SoxCdRipSource(int tracks, bool ripSucceeds = true) : m_tracks(tracks), m_ripSucceeds(ripSucceeds) {}

    std::optional<CdChoice> ChooseTracks() override
    {
        CdChoice choice{{}, "Disc Artist", "Disc Title"};
        for (int i = 1; i <= m_tracks; ++i) {
            CdTrack track;
            track.selected = true;
            track.name = "Track " + std::to_string(i);
            track.artist = "Band";
            track.album = "Disc Title";
            track.length = "00:02";
            track.discNumber = 1;
            track.trackNumber = i;
            choice.tracks.push_back(track);
        }
        return choice;
    }

    std::optional<std::vector<RippedTrack>> Rip(const CdChoice& choice,
                                                const std::vector<std::string>& targets) override
    {
        // Plays a rip that yields no result at all, unlike a sox failure, which marks just its own
        // track.
        if (!m_ripSucceeds) return std::nullopt;
        std::vector<RippedTrack> ripped;
        for (std::size_t i = 0; i < choice.tracks.size(); ++i) {
            int status = 0;
            // Two seconds of tone match the "00:02" that ChooseTracks reports.
            RunCommand("sox -n -r 44100 -c 2 -b 16 '" + targets[i] + "' synth 2 sine 440 2>&1", &status);
            ripped.push_back({status == 0, "WAV", FormatFileSizeKB(targets[i]), "CD", targets[i]});
        }
        return ripped;
    }

private:
    int m_tracks;
    bool m_ripSucceeds;
};

}  // namespace plenk::test
