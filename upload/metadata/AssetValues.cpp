/*
 * Builds the metadata XML of one file from the transfer arrays. The arrays are parallel: index i
 * picks the same file in each, so every array a kind reads needs an entry at i. A values function
 * copies and converts those entries into a record, and the record's own build method writes the
 * fragment; BuildAssetXml chooses the pair by the file's meta type. Release and order files read
 * partly different arrays, for example for title and shared flag. No values function sets status,
 * so it stays empty and its element is left out.
 */
#include "upload/metadata/AssetValues.h"

#include "core/util/Utility.h"
#include "upload/metadata/MetadataXmlElements.h"

namespace plenk {

// Fields not set here keep the record's defaults, which show up differently in the XML: sampleRate
// is left out, lyrics becomes an empty element and mapl goes out as 0.
AudioAssetMetadata AudioMetadataValues(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    AudioAssetMetadata m;
    m.producer = EncodeSpecialCharacters(a.FileProducers.at(i));
    m.trackNumber = a.FileTrackNumbers.at(i);
    // Artist, title and album get a substitute when empty, for release audio and music video only.
    // Images and documents pass their texts on unchanged.
    m.artist = UnknownIfEmpty(a.FileArtists.at(i));
    m.title = UnknownIfEmpty(a.FileTitles.at(i));
    m.album = UnknownIfEmpty(a.FileAlbums.at(i));
    m.length = a.FileLengths.at(i);
    m.filename = FileNameValue(a, i, assetGuid);
    m.intro = a.FileIntros.at(i);
    m.outro = RemoveSpaces(a.FileOutros.at(i));
    m.website = CleanLink(a.FileWebsites.at(i));
    m.copyrightOwner = a.FileCopyrightOwners.at(i);
    m.composer = a.FileComposers.at(i);
    m.discNumber = a.FileDiscNumbers.at(i);
    m.genre = a.FileGenres.at(i);
    m.isrcCode = a.FileISRCCodes.at(i);
    m.publisher = a.FilePublishers.at(i);
    m.contributingArtists = a.FileContributingArtists.at(i);
    m.songwriter = a.FileSongwriters.at(i);
    m.lyricsRating = a.FileLyricsRatings.at(i);
    m.publicity = a.FilePublicities.at(i);
    m.copyrightDate = a.FileCopyrightDates.at(i);
    m.bitDepth = a.FileBitDepths.at(i);
    m.bpm = a.FileBPMs.at(i);
    m.videoLink = CleanLink(a.FileVideoLinks.at(i));
    // The arrays hold the level as the page gave it, while the record needs an int, so each of the
    // four goes through the same conversion.
    m.maplMusic = MaplLevelCode(a.FileMAPLMusic.at(i));
    m.maplArtist = MaplLevelCode(a.FileMAPLArtist.at(i));
    m.maplProduction = MaplLevelCode(a.FileMAPLProduction.at(i));
    m.maplLyrics = MaplLevelCode(a.FileMAPLLyrics.at(i));
    m.gridNumber = a.FileGridNumbers.at(i);
    m.upc = a.FileUPCs.at(i);
    m.isShared = ExactSharedText(a.FileIsShared.at(i));  // release audio alone compares the text
    return m;
}

// Several fields have no source array here and keep their defaults. The text ones, such as slate,
// som and sourcePeak, are left out of the XML; the numbers and flags, such as scc and
// submissionStatus, are written as 0; lyrics is written empty.
MusicVideoAssetMetadata MusicVideoMetadataValues(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    MusicVideoAssetMetadata m;
    m.artist = UnknownIfEmpty(a.FileArtists.at(i));
    m.title = UnknownIfEmpty(a.FileTitles.at(i));
    m.album = UnknownIfEmpty(a.FileAlbums.at(i));
    m.length = a.FileLengths.at(i);
    m.albumReleaseYear = a.FileAlbumReleaseYears.at(i);
    m.distributor = a.FileDistributors.at(i);
    m.productionHouse = a.FileProductionHouses.at(i);
    m.director = a.FileDirectors.at(i);
    m.producer = a.FileProducers.at(i);
    m.closeCaption = ClosedCaptionCode(a.FileClosedCaptions.at(i));
    m.composer = a.FileComposers.at(i);
    m.genre = a.FileGenres.at(i);
    m.isrcCode = a.FileISRCCodes.at(i);
    m.publisher = a.FilePublishers.at(i);
    m.songwriter = a.FileSongwriters.at(i);
    m.filename = FileNameValue(a, i, assetGuid);
    m.maplMusic = MaplLevelCode(a.FileMAPLMusic.at(i));
    m.maplArtist = MaplLevelCode(a.FileMAPLArtist.at(i));
    m.maplProduction = MaplLevelCode(a.FileMAPLProduction.at(i));
    m.maplLyrics = MaplLevelCode(a.FileMAPLLyrics.at(i));
    // Video format, artist type and MAPL levels are numbers in the record, so they need a
    // conversion. The caption code just above stays text and is left out of the XML when empty.
    m.videoSDHD = VideoTypeCode(a.FileVideoFormats.at(i));
    m.productionCompany = a.FileProductionCompanies.at(i);
    m.rightsSociety = RightsSocietyName(a.FileRightsSocieties.at(i));
    m.copyrightDate = a.FileCopyrightDates.at(i);
    m.copyrightOwner = a.FileCopyrightOwners.at(i);
    m.cinematographer = a.FileCinematographers.at(i);
    m.specialFX = a.FileSpecialFX.at(i);
    m.choreographer = a.FileChoreographers.at(i);
    m.upc = a.FileUPCs.at(i);
    m.videoAspect = a.FileVideoAspects.at(i);
    m.audioConfig = RemoveSpaces(a.FileAudioConfigs.at(i));
    m.artistType = ArtistTypeCode(a.FileArtistTypes.at(i));
    m.frameRate = a.FileFrameRates.at(i);
    m.version = a.FileVersions.at(i);
    m.contributingArtists = a.FileContributingArtists.at(i);
    m.language = a.FileLanguages.at(i);
    m.artistNationality = a.FileArtistNationalities.at(i);
    m.funding = a.FileFundings.at(i);
    m.releaseYear = a.FileReleaseYears.at(i);
    m.gridNumber = a.FileGridNumbers.at(i);
    m.direction = a.FileDirections.at(i);
    m.facilities = a.FileFacilities.at(i);
    m.isShared = SharedText(a.FileIsShared.at(i));
    return m;
}

ImageAssetMetadata ImageMetadataValues(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    ImageAssetMetadata m;
    m.artist = a.FileArtists.at(i);
    m.title = a.FileTitles.at(i);
    m.album = a.FileAlbums.at(i);
    m.caption = a.FileCaptions.at(i);
    m.filename = FileNameValue(a, i, assetGuid);
    // A fixed text, not an empty one, so the isAlbumCover element is always present in the
    // fragment.
    m.isAlbumCover = "false";
    m.isShared = SharedText(a.FileIsShared.at(i));
    return m;
}

DocumentAssetMetadata DocumentMetadataValues(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    DocumentAssetMetadata m;
    m.title = a.FileTitles.at(i);
    m.filename = FileNameValue(a, i, assetGuid);
    m.isShared = SharedText(a.FileIsShared.at(i));
    return m;
}

// Fills the same record type as a release document but reads the order arrays for title and shared
// flag. Swapping the two functions would compile and take the values from the wrong arrays.
DocumentAssetMetadata AdDocumentMetadataValues(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    DocumentAssetMetadata m;
    m.title = a.FileDocumentTitles.at(i);
    m.filename = FileNameValue(a, i, assetGuid);
    m.isShared = SharedText(a.FileOrderIsShared.at(i));
    return m;
}

AdAudioAssetMetadata AdAudioMetadataValues(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    AdAudioAssetMetadata m;
    m.brand = a.FileBrands.at(i);
    m.title = a.FileOrderTitles.at(i);
    m.filename = FileNameValue(a, i, assetGuid);
    m.isci = a.FileISCIs.at(i);
    m.length = a.FileOrderLengths.at(i);
    m.orderNumber = a.FileOrderNumbers.at(i);
    m.productionHouse = a.FileOrderProductionHouses.at(i);
    m.bitDepth = a.FileBitDepths.at(i);
    m.isShared = SharedText(a.FileOrderIsShared.at(i));
    return m;
}

// The unset fields, among them type, qualityControl, scc and slate, are all text written with P,
// so the fragment simply lacks them.
AdVideoAssetMetadata AdVideoMetadataValues(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    AdVideoAssetMetadata m;
    m.brand = a.FileBrands.at(i);
    m.title = a.FileOrderTitles.at(i);
    m.closedCaption = ClosedCaptionCode(a.FileClosedCaptions.at(i));
    m.director = a.FileOrderDirectors.at(i);
    m.distributor = a.FileOrderDistributors.at(i);
    m.Filename = FileNameValue(a, i, assetGuid);
    m.frameRate = a.FileFrameRates.at(i);
    m.isci = a.FileISCIs.at(i);
    m.language = a.FileLanguages.at(i);
    m.length = a.FileOrderLengths.at(i);
    // The same array feeds orderNumber in order audio; only the element name differs for video.
    m.jobNumber = a.FileOrderNumbers.at(i);
    m.producer = a.FileOrderProducers.at(i);
    m.productionHouse = a.FileOrderProductionHouses.at(i);
    m.videoSDHD = VideoTypeCode(a.FileVideoFormats.at(i));
    m.audioConfig = RemoveSpaces(a.FileAudioConfigs.at(i));
    m.telecasterNumber = a.FileTelecasterNumbers.at(i);
    // Start, end and duration are passed through TimeCodeValue, whereas length above is taken as
    // it stands.
    m.som = TimeCodeValue(a.FileSOMs.at(i));
    m.eom = TimeCodeValue(a.FileEOMs.at(i));
    m.duration = TimeCodeValue(a.FileDurations.at(i));
    m.isShared = SharedText(a.FileOrderIsShared.at(i));
    return m;
}

// The title comes from the document titles, as for order documents, and not from the order titles
// that audio and video use.
AdImageAssetMetadata AdImageMetadataValues(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    AdImageAssetMetadata m;
    m.title = a.FileDocumentTitles.at(i);
    m.caption = a.FileOrderCaptions.at(i);
    m.filename = FileNameValue(a, i, assetGuid);
    m.isAlbumCover = "false";
    m.isShared = SharedText(a.FileOrderIsShared.at(i));
    return m;
}

// The record is a temporary that lives until the end of this statement; the returned string holds
// its own text and refers to neither the record nor the arrays. The builders below work the same
// way.
std::string BuildAudioAssetXml(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return AudioMetadataValues(a, i, assetGuid).BuildAudioMetadataXml();
}

std::string BuildVideoAssetXml(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return MusicVideoMetadataValues(a, i, assetGuid).BuildMusicVideoMetadataXml();
}

std::string BuildImageAssetXml(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return ImageMetadataValues(a, i, assetGuid).BuildImageMetadataXml();
}

std::string BuildDocumentAssetXml(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return DocumentMetadataValues(a, i, assetGuid).BuildDocumentMetadataXml();
}

std::string BuildAdAudioAssetXml(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return AdAudioMetadataValues(a, i, assetGuid).BuildAdAudioMetadataXml();
}

std::string BuildAdVideoAssetXml(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return AdVideoMetadataValues(a, i, assetGuid).BuildAdVideoMetadataXml();
}

std::string BuildAdImageAssetXml(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return AdImageMetadataValues(a, i, assetGuid).BuildAdImageMetadataXml();
}

// Order documents use the release document's build method, so both kinds give the same element
// names and differ only in where the values come from.
std::string BuildAdDocumentAssetXml(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return AdDocumentMetadataValues(a, i, assetGuid).BuildDocumentMetadataXml();
}

// The entry point when the file's kind is not known beforehand. A meta type without a case gives
// nullopt, which a caller can tell apart from a fragment. A new kind needs its case here as well
// as its own builder.
std::optional<std::string> BuildAssetXml(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    switch (FileMetaTypeId(a, i)) {
        case kReleaseAudio:
            return BuildAudioAssetXml(a, i, assetGuid);
        case kReleaseVideo:
            return BuildVideoAssetXml(a, i, assetGuid);
        case kReleaseImage:
            return BuildImageAssetXml(a, i, assetGuid);
        case kReleaseDocument:
            return BuildDocumentAssetXml(a, i, assetGuid);
        case kOrderAudio:
            return BuildAdAudioAssetXml(a, i, assetGuid);
        case kOrderVideo:
            return BuildAdVideoAssetXml(a, i, assetGuid);
        case kOrderImage:
            return BuildAdImageAssetXml(a, i, assetGuid);
        case kOrderDocument:
            return BuildAdDocumentAssetXml(a, i, assetGuid);
        default:
            return std::nullopt;
    }
}

// Any kind other than kReleaseTitleKind is treated as an order. The empty test looks at the raw
// title, and the fixed word skips the encoding: a release with an empty title becomes a Release
// element around a Title made from "Unknown".
std::string BuildReleaseTitleXml(int kind, const std::string& title)
{
    const std::string name = kind == kReleaseTitleKind ? "Release" : "Order";
    const std::string value = title.empty() ? "Unknown" : EncodeSpecialCharacters(title);
    return "<" + name + ">" + TextElement("Title", value) + "</" + name + ">";
}

}  // namespace plenk
