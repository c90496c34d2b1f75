/*
 * Adds tracks ripped from a CD to the release or the order list. RunCdAdd asks the source for a
 * choice of tracks, gets target paths and GUIDs for them, has them ripped, then updates the disc
 * texts and adds a row per ripped track. Tracks, rip results and GUIDs are matched by index
 * throughout. The record functions only build the row texts; the page is changed through
 * CdAddPage.
 */
#include "upload/files/CdAdd.h"

#include "core/log/Log.h"
#include "upload/files/FileRecordColumns.h"

#include <exception>

namespace plenk {

// No choice makes RunCdAdd return before any target is made or rip started.
std::optional<CdChoice> NoCdDrive::ChooseTracks()
{
    WriteLogInfo("PLENK Manager: DLGUploadParent: no CD drive layer, nothing to add", PLENK_LOCATION("DlgUpload"));
    return std::nullopt;
}

std::vector<std::string> ReleaseCdRecord(const CdTrack& track, const RippedTrack& ripped, const std::string& guid)
{
    // Starts with every column empty, so columns not set below stay empty texts.
    std::vector<std::string> row(kUploadListColumnCount);
    row[kUploadMetaTypeId] = kReleaseMetaTypeAudio;
    // A track "Song" by "Band" shows as "Song - Band"; without an artist the separator remains, as
    // "Song - ".
    row[kUploadDisplayName] = track.name + " - " + track.artist;
    row[kUploadAssetGuid] = guid;
    row[kUploadFormat] = ripped.format;
    row[kUploadSize] = ripped.size;
    row[kUploadOrigin] = ripped.origin;
    row[kUploadPath] = ripped.path;
    row[kUploadTitle] = track.name;
    row[kUploadArtist] = track.artist;
    row[kUploadAlbum] = track.album;
    row[kUploadSongwriter] = track.songwriter;
    row[kUploadPublisher] = track.publisher;
    row[kUploadContributingArtists] = track.contributingArtists;
    row[kUploadComposer] = track.composer;
    row[kUploadIsrc] = track.isrc;
    row[kUploadGenre] = track.genre;
    row[kUploadLength] = track.length;
    row[kUploadDiscNumber] = std::to_string(track.discNumber);
    row[kUploadTrackNumber] = std::to_string(track.trackNumber);
    row[kUploadClosedCaption] = "No";
    row[kUploadOutro] = "None";
    for (int column : {kUploadMaplMusic, kUploadMaplArtist, kUploadMaplProduction, kUploadMaplLyrics})
        row[column] = "None";
    row[kUploadFacilities] = "1";
    row[kUploadDirection] = "1";
    row[kUploadIsShared] = "1";
    // CD audio has 16 bits per sample, so the value is fixed and not measured.
    row[kUploadBitDepth] = "16";
    return row;
}

std::vector<std::string> OrderCdRecord(const CdTrack& track, const RippedTrack& ripped, const std::string& guid)
{
    std::vector<std::string> row(kOrderListColumnCount);
    row[kOrderDisplayName] = track.name + " - " + track.artist;
    row[kOrderFormat] = ripped.format;
    row[kOrderSize] = ripped.size;
    row[kOrderOrigin] = ripped.origin;
    row[kOrderPath] = ripped.path;
    row[kOrderAssetGuid] = guid;
    row[kOrderExtension] = ".wav";
    row[kOrderState] = "0";
    // Copies the display name, so it must come after that column is set.
    row[kOrderSpotTitle] = row[kOrderDisplayName];
    row[kOrderLength] = track.length;
    row[kOrderTitle] = track.name;
    row[kOrderArtist] = track.artist;
    row[kOrderIsShared] = "1";
    row[kOrderBitDepth] = "16";
    row[kOrderMetaTypeId] = kOrderMetaTypeAudio;
    return row;
}

std::string DiscText(const std::string& current, const std::string& discText)
{
    // An empty field takes the disc's text, and the same text again leaves it alone. After a disc
    // "A", a disc "B" turns the field into "Various", which a further disc "C" keeps.
    return current.empty() || current == discText ? discText : "Various";
}

namespace {

void AddRippedRows(UploadPageKind kind, const CdChoice& choice, const std::vector<RippedTrack>& ripped,
                   const std::vector<std::string>& guids, CdAddPage& page)
{
    // Stops at the shorter of the two lists; guids is not checked and must reach as far.
    for (std::size_t i = 0; i < ripped.size() && i < choice.tracks.size(); ++i) {
        // A track that failed is skipped without shifting the index, so later rows still get their
        // own track and GUID.
        if (!ripped[i].ripped) continue;
        // The list is full: the rest of the rip stays out of it.
        if (page.RowCount() >= UploadPageModel::kMaxRows) break;
        page.AddCdRow(kind == UploadPageKind::Release ? ReleaseCdRecord(choice.tracks[i], ripped[i], guids[i])
                                                      : OrderCdRecord(choice.tracks[i], ripped[i], guids[i]));
    }
    // Also reached when the last track filled the list exactly. With 97 rows and four ripped
    // tracks, two are added, the loop breaks at 99 and the page is stopped here.
    if (page.RowCount() >= UploadPageModel::kMaxRows) page.StopAtRowLimit();
}

}  // namespace

void RunCdAdd(UploadPageKind kind, CdRipSource& source, const std::string& homeFolder, CdAddPage& page)
{
    const bool release = kind == UploadPageKind::Release;
    const char* unit = release ? "DlgUpload" : "DlgUploadAdvertising";
    WriteLogInfo("PLENK Manager: DLGUploadParent: Adding Files From CD", PLENK_LOCATION(unit));
    try {
        const std::optional<CdChoice> choice = source.ChooseTracks();
        if (!choice) return;
        WriteLogInfo("PLENK Manager: DLGUploadParent: Ripping Selected Files", PLENK_LOCATION(unit));
        std::vector<std::string> guids;
        // Asks for as many targets as there are chosen tracks; guids is filled by the same call
        // and later gives the rows their asset GUIDs.
        const std::vector<std::string> targets = CdRipTargets(homeFolder, choice->tracks.size(), guids);
        page.SetRipRunning(true);
        const std::optional<std::vector<RippedTrack>> ripped = source.Rip(*choice, targets);
        // Cleared before the result is looked at, so a rip that returns nothing does not leave the
        // page marked as ripping.
        page.SetRipRunning(false);
        if (!ripped) return;
        WriteLogInfo("PLENK Manager: DLGUploadParent: Rip Successful", PLENK_LOCATION(unit));
        // Both fields are read before either is written, and each is decided on its own: the
        // artist may stay while the title becomes "Various".
        const DiscEditTexts edits = page.DiscEdits();
        page.SetDiscEdits({DiscText(edits.artist, choice->discArtist), DiscText(edits.title, choice->discTitle)});
        AddRippedRows(kind, *choice, *ripped, guids, page);
        page.FinishAddBatch();
    } catch (const std::exception&) {
        // A throwing Rip skips the reset above, so it is done here; for an exception from another
        // step the flag is simply set to false again.
        page.SetRipRunning(false);
        if (release)
            WriteLogError("PLENK Manager: DLGUploadParent: Adding Files From CD Threw and exception.",
                          PLENK_LOCATION(unit));
        else
            WriteLogInfo("PLENK Manager: DLGUploadParent: Exception was thrown.", PLENK_LOCATION(unit));
    }
}

}  // namespace plenk
