#include "upload/files/CdAdd.h"

#include "core/log/Log.h"
#include "upload/files/FileRecordColumns.h"

namespace plenk {

std::optional<CdChoice> NoCdDrive::ChooseTracks()
{
    WriteLogInfo("PLENK Manager: DLGUploadParent: no CD drive layer, nothing to add", PLENK_LOCATION("DlgUpload"));
    return std::nullopt;
}

std::vector<std::string> ReleaseCdRecord(const CdTrack& track, const RippedTrack& ripped, const std::string& guid)
{
    std::vector<std::string> row(kUploadListColumnCount);
    row[kUploadMetaTypeId] = kReleaseMetaTypeAudio;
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
    return current.empty() || current == discText ? discText : "Various";
}

}  // namespace plenk
