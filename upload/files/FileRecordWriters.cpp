/*
 * Lays out the values of an inspected file as the column texts of a list row, in one layout for
 * the release page and another for the order page. Both writers start from a row of empty texts,
 * copy the file's values and the fixed defaults into it, and let the page's autofill settings
 * overwrite some columns as the last step. They check nothing themselves and expect a file that
 * InspectFile accepted.
 */
#include "upload/files/FileRecordWriters.h"

#include "core/settings/AgentSettings.h"
#include "core/util/Utility.h"
#include "upload/files/FileRecordColumns.h"

namespace plenk {

namespace {

// The MetaTypeID texts of one page, by kind.
struct MetaTypes {
    // The two tables below are filled by position, and the members share one type, so a changed
    // order here would still compile and give files the wrong MetaTypeID.
    const char* image;
    const char* document;
    const char* video;
    const char* audio;
};
constexpr MetaTypes kReleaseMetaTypes{kReleaseMetaTypeImage, kReleaseMetaTypeDocument, kReleaseMetaTypeVideo,
                                      kReleaseMetaTypeAudio};
constexpr MetaTypes kOrderMetaTypes{kOrderMetaTypeImage, kOrderMetaTypeDocument, kOrderMetaTypeVideo,
                                    kOrderMetaTypeAudio};

const char* MetaTypeOf(UploadFileKind kind, const MetaTypes& types)
{
    switch (kind) {
        case UploadFileKind::Image:
            return types.image;
        case UploadFileKind::Document:
            return types.document;
        case UploadFileKind::Video:
            return types.video;
        // Audio, and formally Unsupported as well, though InspectFile returns no file of that
        // kind.
        default:
            return types.audio;
    }
}

}  // namespace

std::vector<std::string> ReleaseRecord(const InspectedFile& file, const std::string& origin,
                                       const AgentSettings& settings)
{
    // The row needs its full width at once, because assigning through an index does not grow a
    // vector. Columns not named below keep the empty text.
    std::vector<std::string> row(kUploadListColumnCount);
    row[kUploadDisplayName] = file.display;
    row[kUploadFormat] = file.format;
    row[kUploadSize] = file.sizeText;
    row[kUploadOrigin] = origin;
    row[kUploadPath] = file.path;
    row[kUploadDisplayCopy] = file.display;
    row[kUploadExtension] = file.extensionText;
    // Drawn anew on each call, so adding the same file twice gives two separate assets.
    row[kUploadAssetGuid] = CreateGuidText();
    row[kUploadState] = "0";
    row[kUploadTitle] = file.title;
    row[kUploadArtist] = file.artist;
    row[kUploadAlbum] = file.album;
    // The record has no lyricist column; the lyricist tag becomes the songwriter.
    row[kUploadSongwriter] = file.lyricist;
    row[kUploadPublisher] = file.publisher;
    row[kUploadOutro] = "None";
    row[kUploadComposer] = file.composer;
    row[kUploadIsrc] = file.isrc;
    row[kUploadGenre] = file.genre;
    row[kUploadLength] = file.length;
    row[kUploadDiscNumber] = "0";
    row[kUploadTrackNumber] = file.trackNumber;
    row[kUploadLanguage] = file.language;
    for (int column : {kUploadMaplMusic, kUploadMaplArtist, kUploadMaplProduction, kUploadMaplLyrics})
        row[column] = "None";
    row[kUploadIsShared] = "1";
    row[kUploadBroadcastStandard] = file.broadcastStandard;
    row[kUploadVideoDefinition] = file.definition;
    row[kUploadReleaseYear] = file.year;
    row[kUploadVideoFormat] = file.videoFormat;
    row[kUploadAspectRatio] = file.aspectRatio;
    row[kUploadFrameRate] = file.frameRateText;
    row[kUploadClosedCaption] = "No";
    row[kUploadBitDepth] = file.bitDepthText;
    row[kUploadFacilities] = "0";
    row[kUploadDirection] = "0";
    row[kUploadMetaTypeId] = MetaTypeOf(file.kind, kReleaseMetaTypes);
    // This block must stay behind the assignments above, since it overwrites language, publisher
    // and release year. It does not look at whether a setting is filled: with an empty
    // music_autoFill_publisher, the publisher from an MP3 tag is lost.
    if (settings.music_autoFill == 1) {
        row[kUploadCopyrightDate] = settings.music_autoFill_copyright_date;
        row[kUploadCopyrightOwner] = settings.music_autoFill_copyright_owner;
        row[kUploadReleaseYear] = settings.music_autoFill_release_year;
        row[kUploadLanguage] = settings.music_autoFill_language;
        row[kUploadProdCompany] = settings.music_autoFill_prod_company;
        row[kUploadProducer] = settings.music_autoFill_producer;
        row[kUploadDirector] = settings.music_autoFill_director;
        row[kUploadCinematographer] = settings.music_autoFill_cinematographer;
        row[kUploadProductionHouse] = settings.music_autoFill_prod_house;
        row[kUploadDistributor] = settings.music_autoFill_distributor;
        row[kUploadPublisher] = settings.music_autoFill_publisher;
        // Stored as decimal text, so 3 becomes "3". A value of 0 is written as "0", whereas the
        // column is empty with autofill off.
        row[kUploadRightsSociety] = std::to_string(settings.music_autoFill_rights_society);
    }
    return row;
}

std::vector<std::string> OrderRecord(const InspectedFile& file, const std::string& origin,
                                     const AgentSettings& settings)
{
    // The order layout has its own width and its own column numbers, so only kOrder names may
    // index this row.
    std::vector<std::string> row(kOrderListColumnCount);
    row[kOrderDisplayName] = file.display;
    row[kOrderFormat] = file.format;
    row[kOrderSize] = file.sizeText;
    row[kOrderOrigin] = origin;
    row[kOrderPath] = file.path;
    row[kOrderDisplayCopy] = file.display;
    row[kOrderExtension] = file.extensionText;
    row[kOrderAssetGuid] = CreateGuidText();
    row[kOrderState] = "0";
    // One title feeds three columns: the AD ID, the spot title and the title.
    row[kOrderAdId] = file.title;
    // The file's artist goes into the brand, while the artist column gets a fixed "Unknown" below,
    // even for an MP3 whose tag names an artist.
    row[kOrderBrand] = file.artist;
    row[kOrderSpotTitle] = file.title;
    row[kOrderLengthOfMessage] = file.lengthOfMessage;
    row[kOrderTitle] = file.title;
    row[kOrderArtist] = "Unknown";
    row[kOrderAlbum] = "Unknown";
    row[kOrderIsShared] = "1";
    row[kOrderBroadcastStandard] = file.broadcastStandard;
    row[kOrderVideoDefinition] = file.definition;
    row[kOrderClosedCaption] = "No";
    row[kOrderVideoFormat] = file.videoFormat;
    row[kOrderFrameRate] = file.frameRateText;
    row[kOrderLanguage] = file.language;
    row[kOrderBitDepth] = file.bitDepthText;
    row[kOrderMetaTypeId] = MetaTypeOf(file.kind, kOrderMetaTypes);
    // A spot length such as "30" for videos, the duration text for audio, and empty for images and
    // documents.
    row[kOrderLength] = file.length;
    row[kOrderTimecodesSet] = "0";
    // Last for the same reason as in ReleaseRecord: a message length of "00:00:30:00" measured
    // from the file gives way to ad_autofill_lom, and the language found in the file to
    // ad_autofill_language.
    if (settings.ad_autoFill == 1) {
        row[kOrderStartOfMessage] = settings.ad_autofill_som;
        row[kOrderEndOfMessage] = settings.ad_autofill_eom;
        row[kOrderLengthOfMessage] = settings.ad_autofill_lom;
        row[kOrderProductionHouse] = settings.ad_autofill_prodhouse;
        row[kOrderLanguage] = settings.ad_autofill_language;
        row[kOrderProducer] = settings.ad_autofill_producer;
        row[kOrderDistributor] = settings.ad_autofill_distributor;
    }
    return row;
}

}  // namespace plenk
