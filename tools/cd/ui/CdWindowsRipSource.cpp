/*
 * Runs the track choice and the rip as two separate steps for a page that names the target files
 * in between. ChooseTracks keeps the window's selection and the list of its chosen rows; Rip needs
 * both to bring the caller's targets back to the right rows. So Rip has to follow a successful
 * ChooseTracks, with one target for each chosen track.
 */
#include "tools/cd/ui/CdWindowsRipSource.h"

#include "tools/cd/ui/CDlgRipProgress.h"
#include "tools/cd/ui/CDlgUploadCD.h"

#include <filesystem>

namespace plenk {

CdWindowsRipSource::CdWindowsRipSource(std::function<AgentSettings()> settings, QWidget* parent,
                                       std::string libraryFolder)
    : m_settings(std::move(settings)), m_parent(parent), m_libraryFolder(std::move(libraryFolder))
{
}

std::optional<CdChoice> CdWindowsRipSource::ChooseTracks()
{
    const AgentSettings settings = m_settings();
    UploadCdSetup setup{settings.home_folder, settings.use_cd_service != 0, settings.cd_service_name,
                        StarBurnClientFolders{settings.home_folder + "/data/tmp", m_libraryFolder}};
    CDlgUploadCD window(setup, m_parent);
    // A cancelled window returns before the members are touched, so the choice made earlier stays
    // in place.
    if (window.Run() != 1) return std::nullopt;
    m_selection = window.Selection();
    m_chosenRows.clear();
    CdChoice choice;
    const CdDiscInfo disc = LastCdDiscInfo();
    choice.discArtist = disc.artist;
    choice.discTitle = disc.title;
    // Bounded by kCdSelectionRows as well, so a larger trackCount does not read past the rows.
    for (int row = 0; row < m_selection.trackCount && row < kCdSelectionRows; ++row) {
        if (!m_selection.selected[row]) continue;
        CdTrack track;
        track.selected = true;
        // The name the rip gives it: a track without a title is "TrackNN".
        track.name = CdTrackDisplayTitle(m_selection.title[row], row);
        track.artist = m_selection.artist[row];
        track.album = m_selection.discTitle[row];
        track.genre = m_selection.genre[row];
        track.length = m_selection.length[row];
        track.trackNumber = m_selection.trackNumber[row];
        choice.tracks.push_back(track);
        // Ties the compact track list to the rows: with rows 0, 2 and 5 selected, choice.tracks[1]
        // is row 2.
        m_chosenRows.push_back(row);
    }
    if (choice.tracks.empty()) return std::nullopt;
    return choice;
}

std::optional<std::vector<RippedTrack>> CdWindowsRipSource::Rip(const CdChoice& choice,
                                                                const std::vector<std::string>& targets)
{
    // The targets are matched to rows by position alone, so a differing count is refused before a
    // window opens.
    if (targets.size() != m_chosenRows.size() || choice.tracks.size() != m_chosenRows.size()) return std::nullopt;
    // A copy takes the paths and the results of the rip, so m_selection stays as chosen and can be
    // ripped again.
    CdTrackSelection selection = m_selection;
    for (std::size_t k = 0; k < m_chosenRows.size(); ++k) {
        const int row = m_chosenRows[k];
        const std::filesystem::path target(targets[k]);
        // "/music/new/07.mp3" gives the folder "/music/new/", the id "07" and the extension ".mp3"
        // with its dot.
        selection.targetFolder[row] = target.parent_path().string() + "/";
        selection.fileId[row] = target.stem().string();
        selection.fileExtension[row] = target.extension().string();
    }
    CDlgRipProgress window(StarBurnClientFolders{m_settings().home_folder + "/data/tmp", m_libraryFolder}, selection,
                           m_parent);
    if (window.Run() != 1) return std::nullopt;
    std::vector<RippedTrack> ripped;
    // A row that was not ripped still gets an entry, with false in front, so that result k belongs
    // to targets[k].
    for (int row : m_chosenRows)
        ripped.push_back({selection.ripped[row] != 0, selection.fileFormat[row], selection.fileSizeText[row],
                          selection.origin[row], selection.ripPath[row]});
    return ripped;
}

}  // namespace plenk
