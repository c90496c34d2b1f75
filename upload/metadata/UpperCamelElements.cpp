/*
 * Turns one entry of the transfer arrays into the upper-camel XML element of that file, and a
 * title into a Release element. Release audio, video and images have one writer per kind for both
 * paths, with Path deciding which values are encoded first, how some codes are read and how a few
 * children are named. Documents and order files have chains of their own. Aspera builders base the
 * file name on the FileAssetGuids entry, HOLVEN builders on the GUID they are given. The arrays
 * are only read, and an index outside 0 to 99 makes at() throw std::out_of_range.
 */
#include "upload/metadata/UpperCamelElements.h"

#include "core/util/Utility.h"
#include "upload/metadata/MetadataXmlElements.h"

namespace plenk {

namespace {

// The transfer path a shared writer builds for. Code that tests for Aspera treats the other value
// as HOLVEN, so a third path would silently get the HOLVEN form.
enum class Path { Aspera, Holven };

// E: the value through EncodeSpecialCharacters.
std::string E(const std::string& value) { return EncodeSpecialCharacters(value); }

// E, U: "Unknown" for the empty value, else E.
std::string EU(const std::string& value) { return E(UnknownIfEmpty(value)); }

// The value as stored on the Aspera path, E on the HOLVEN path.
std::string RawOnAspera(Path path, const std::string& value) { return path == Path::Aspera ? value : E(value); }

// Shared by both audio builders, with the file name worked out by the caller because the GUID
// source differs by path. Values that skip E on Aspera are still escaped by the element writer, so
// RawOnAspera decides about the encoding, not about whether markup can get in.
std::string AudioElement(const TransferFileArrays& a, int i, Path path, const std::string& fileName)
{
    UpperCamelElement e("Audio");
    // Title, Artist and Album fall back to "Unknown", while other empty texts are passed on
    // without a default. Track and disc numbers take the integer overload, so 0 is written as a
    // number and not left out. The MAPL levels are written as codes: "Partial" becomes 1, and an
    // empty level becomes 0. For Outro on the Aspera path, spaces are removed after encoding, so
    // those the encoding leaves in go as well.
    e.Add("Title", EU(a.FileTitles.at(i)))
        .Add("Artist", EU(a.FileArtists.at(i)))
        .Add("UPC", E(a.FileUPCs.at(i)))
        .Add("Album", EU(a.FileAlbums.at(i)))
        .Add("Length", RawOnAspera(path, a.FileLengths.at(i)))
        .Add("Genre", E(a.FileGenres.at(i)))
        .Add("Composer", E(a.FileComposers.at(i)))
        .Add("ISRCCode", RawOnAspera(path, a.FileISRCCodes.at(i)))
        .Add("TrackNumber", a.FileTrackNumbers.at(i))
        .Add("DiscNumber", a.FileDiscNumbers.at(i))
        .Add("Songwriter", E(a.FileSongwriters.at(i)))
        .Add("Publisher", E(a.FilePublishers.at(i)))
        .Add("ContributingArtists", E(a.FileContributingArtists.at(i)))
        .Add("Website", E(a.FileWebsites.at(i)))
        .Add("VideoLink", E(a.FileVideoLinks.at(i)))
        .Add("Publicity", E(a.FilePublicities.at(i)))
        .Add("CopyrightOwner", E(a.FileCopyrightOwners.at(i)))
        .Add("CopyrightDate", E(a.FileCopyrightDates.at(i)))
        .Add("BPM", E(a.FileBPMs.at(i)))
        .Add("Intro", E(a.FileIntros.at(i)))
        .Add("Outro", path == Path::Aspera ? RemoveSpaces(E(a.FileOutros.at(i))) : E(a.FileOutros.at(i)))
        .Add("MAPLMusic", MaplLevelCode(a.FileMAPLMusic.at(i)))
        .Add("MAPLArtist", MaplLevelCode(a.FileMAPLArtist.at(i)))
        .Add("MAPLProduction", MaplLevelCode(a.FileMAPLProduction.at(i)))
        .Add("MAPLLyrics", MaplLevelCode(a.FileMAPLLyrics.at(i)));
    // Producer is an audio child on the Aspera path alone. It is added between the two chains to
    // keep its place after the MAPL levels, since children appear in call order.
    if (path == Path::Aspera) e.Add("Producer", E(a.FileProducers.at(i)));
    // BitDepth disappears entirely when its value is empty, while GridNumber and LyricsRating stay
    // in place as elements. IsShared compares the stored text exactly, so "1" gives "true" but
    // "01" gives "false".
    return e.AddUnlessEmpty("BitDepth", RawOnAspera(path, a.FileBitDepths.at(i)))
        .Add("GridNumber", RawOnAspera(path, a.FileGridNumbers.at(i)))
        .Add("LyricsRating", RawOnAspera(path, a.FileLyricsRatings.at(i)))
        .Add("IsShared", ExactSharedText(a.FileIsShared.at(i)))
        .Add("FileName", fileName)
        .Close();
}

// Shared by both video builders. Besides the encoding, the path changes two child names, the
// reading of the artist type and the rights society, and the frame rate text.
std::string VideoElement(const TransferFileArrays& a, int i, Path path, const std::string& fileName)
{
    const bool aspera = path == Path::Aspera;
    // These references point at the array entries, so nothing is copied and the arrays must stay
    // unchanged while the element is built.
    const std::string& artistType = a.FileArtistTypes.at(i);
    const std::string& frameRate = a.FileFrameRates.at(i);
    const std::string& closedCaption = a.FileClosedCaptions.at(i);
    UpperCamelElement e("Video");
    // Title and Album get the "Unknown" default, but Artist does not, unlike in the audio element.
    // The artist type ignores case on Aspera and must match exactly on HOLVEN: "group" gives 1 on
    // the first and 0 on the second. A rights society of "3" is sent as "SESAC" on Aspera, where a
    // number outside 1 to 8 gives an empty element, while HOLVEN sends the stored text through E.
    // AlbumReleaseYear goes without E on both paths.
    e.Add("ISRCCode", E(a.FileISRCCodes.at(i)))
        .Add("UPC", E(a.FileUPCs.at(i)))
        .Add("Version", E(a.FileVersions.at(i)))
        .Add("Title", EU(a.FileTitles.at(i)))
        .Add("Artist", E(a.FileArtists.at(i)))
        .Add("ArtistType", aspera ? ArtistTypeCode(artistType) : ExactArtistTypeCode(artistType))
        .Add("ContribArtist", E(a.FileContributingArtists.at(i)))
        .Add("Album", EU(a.FileAlbums.at(i)))
        .Add("AlbumReleaseYear", a.FileAlbumReleaseYears.at(i))
        .Add(aspera ? "CopyrightDate" : "CopyRightDate", E(a.FileCopyrightDates.at(i)))
        .Add(aspera ? "CopyrightOwner" : "CopyRightOwner", E(a.FileCopyrightOwners.at(i)))
        .Add("ReleaseYear", E(a.FileReleaseYears.at(i)))
        .Add("Genre", E(a.FileGenres.at(i)))
        .Add("Language", E(a.FileLanguages.at(i)))
        .Add("Songwriter", E(a.FileSongwriters.at(i)))
        .Add("Composer", E(a.FileComposers.at(i)))
        .Add("ProdCompany", E(a.FileProductionCompanies.at(i)))
        .Add("Producer", RawOnAspera(path, a.FileProducers.at(i)))
        .Add("Director", E(a.FileDirectors.at(i)))
        .Add("Cinematographer", E(a.FileCinematographers.at(i)))
        .Add("Choreographer", E(a.FileChoreographers.at(i)))
        .Add("SpecialFX", E(a.FileSpecialFX.at(i)))
        .Add("ProductionHouse", E(a.FileProductionHouses.at(i)))
        .Add("Distributor", E(a.FileDistributors.at(i)))
        .Add("Publisher", E(a.FilePublishers.at(i)))
        .Add("RightsSociety", aspera ? RightsSocietyName(a.FileRightsSocieties.at(i)) : E(a.FileRightsSocieties.at(i)))
        .Add("ArtistNationality", E(a.FileArtistNationalities.at(i)))
        .Add("Length", RawOnAspera(path, a.FileLengths.at(i)))
        .Add("FormatVideo", E(a.FileVideoFormats.at(i)))
        .Add("AspectVideo", E(a.FileVideoAspects.at(i)))
        // HOLVEN sends "29.97" with three decimals; the array entry stays as stored.
        .Add("FrameRateVideo", E(!aspera && frameRate == "29.97" ? "29.970" : frameRate));
    if (aspera) e.Add("ClosedCaption", ClosedCaptionCode(closedCaption));
    // VideoType and VideoSDHDType carry the same number, taken from the format text by exact
    // comparison: "PAL SD" gives 2 in both, while "pal sd" gives 5. FormatVideo, further up, sends
    // the text itself, so a format without a code still reaches the service by name.
    e.Add("ClosedCaption", ExactClosedCaptionCode(closedCaption))
        .Add("Funding", E(a.FileFundings.at(i)))
        .Add("AudioConfig", E(a.FileAudioConfigs.at(i)))
        .Add("MAPLMusic", MaplLevelCode(a.FileMAPLMusic.at(i)))
        .Add("MAPLArtist", MaplLevelCode(a.FileMAPLArtist.at(i)))
        .Add("MAPLProduction", MaplLevelCode(a.FileMAPLProduction.at(i)))
        .Add("MAPLLyrics", MaplLevelCode(a.FileMAPLLyrics.at(i)))
        .Add("IsShared", ExactSharedText(a.FileIsShared.at(i)))
        .Add("VideoType", ExactVideoTypeCode(a.FileVideoFormats.at(i)))
        .Add("VideoSDHDType", ExactVideoTypeCode(a.FileVideoFormats.at(i)))
        .Add("Facilities", RawOnAspera(path, a.FileFacilities.at(i)))
        .Add("Direction", RawOnAspera(path, a.FileDirections.at(i)))
        .Add("GridNumber", RawOnAspera(path, a.FileGridNumbers.at(i)))
        .Add("FileName", fileName);
    return e.Close();
}

// Shared by both image builders. There is no "Unknown" default here, so an empty title on the
// Aspera path is written as an empty Title element.
std::string ImageElement(const TransferFileArrays& a, int i, Path path, const std::string& fileName)
{
    // The element is a temporary that lives until the end of the full return expression. Add
    // returns a reference to it and Close returns a separate string, so the chain must end in
    // Close and no reference to the element may be kept.
    return UpperCamelElement("Image")
        .Add("Title", RawOnAspera(path, a.FileTitles.at(i)))
        .Add("Caption", RawOnAspera(path, a.FileCaptions.at(i)))
        .Add("Artist", RawOnAspera(path, a.FileArtists.at(i)))
        .Add("Album", RawOnAspera(path, a.FileAlbums.at(i)))
        .Add("IsShared", ExactSharedText(a.FileIsShared.at(i)))
        .Add("FileName", fileName)
        .Close();
}

// The title is escaped by TextElement, so callers pass it unescaped and settle the default for an
// empty title beforehand.
std::string ReleaseElement(const std::string& title)
{
    return "<Release>" + TextElement("Title", title) + "</Release>";
}

}  // namespace

std::string BuildAsperaAudioElement(const TransferFileArrays& a, int i)
{
    // The file name is the GUID entry, a dot and the format entry. An empty GUID entry is not
    // caught and would give a name that starts with the dot.
    return AudioElement(a, i, Path::Aspera, FileNameValue(a, i, a.FileAssetGuids.at(i)));
}

std::string BuildAsperaVideoElement(const TransferFileArrays& a, int i)
{
    return VideoElement(a, i, Path::Aspera, FileNameValue(a, i, a.FileAssetGuids.at(i)));
}

std::string BuildAsperaImageElement(const TransferFileArrays& a, int i)
{
    return ImageElement(a, i, Path::Aspera, FileNameValue(a, i, a.FileAssetGuids.at(i)));
}

// The title is encoded but has no "Unknown" default, unlike the audio and video titles.
std::string BuildAsperaDocumentElement(const TransferFileArrays& a, int i)
{
    return UpperCamelElement("Document")
        .Add("FileName", FileNameValue(a, i, a.FileAssetGuids.at(i)))
        .Add("Title", E(a.FileTitles.at(i)))
        .Add("IsShared", ExactSharedText(a.FileIsShared.at(i)))
        .Close();
}

// Order audio takes its texts from the order arrays, with the brand sent as Artist. Values go in
// without E, unlike in the order video element, and rely on the escaping in Add. BitDepth comes
// from an array shared with release files and is left out when empty.
std::string BuildAsperaAdAudioElement(const TransferFileArrays& a, int i)
{
    return UpperCamelElement("Audio")
        .Add("ISCI", a.FileISCIs.at(i))
        .Add("Artist", a.FileBrands.at(i))
        .Add("Title", a.FileOrderTitles.at(i))
        .Add("OrderNumber", a.FileOrderNumbers.at(i))
        .Add("ProductionHouse", a.FileOrderProductionHouses.at(i))
        .Add("Length", a.FileOrderLengths.at(i))
        .AddUnlessEmpty("BitDepth", a.FileBitDepths.at(i))
        .Add("IsShared", ExactSharedText(a.FileOrderIsShared.at(i)))
        .Add("FileName", FileNameValue(a, i, a.FileAssetGuids.at(i)))
        .Close();
}

// Order video encodes its texts with E, and the brand again stands as Artist. Closed captions are
// read without regard to case, so "YES" gives 1, while the two video type codes need the exact
// format text. AudioConfig loses its spaces after encoding, which the release video element does
// not do.
std::string BuildAsperaAdVideoElement(const TransferFileArrays& a, int i)
{
    // The time codes go as stored: no blank-mask rule on this path.
    return UpperCamelElement("Video")
        .Add("ISCI", E(a.FileISCIs.at(i)))
        .Add("Artist", E(a.FileBrands.at(i)))
        .Add("Title", E(a.FileOrderTitles.at(i)))
        .Add("OrderNumber", E(a.FileOrderNumbers.at(i)))
        .Add("ProductionHouse", E(a.FileOrderProductionHouses.at(i)))
        .Add("Length", E(a.FileOrderLengths.at(i)))
        .Add("IsShared", ExactSharedText(a.FileOrderIsShared.at(i)))
        .Add("ClosedCaption", ClosedCaptionCode(a.FileClosedCaptions.at(i)))
        .Add("FrameRateVideo", E(a.FileFrameRates.at(i)))
        .Add("AudioConfig", RemoveSpaces(E(a.FileAudioConfigs.at(i))))
        .Add("Language", E(a.FileLanguages.at(i)))
        .Add("TelecasterNumber", E(a.FileTelecasterNumbers.at(i)))
        .Add("SOM", E(a.FileSOMs.at(i)))
        .Add("EOM", E(a.FileEOMs.at(i)))
        .Add("Duration", E(a.FileDurations.at(i)))
        .Add("Producer", E(a.FileOrderProducers.at(i)))
        .Add("Distributor", E(a.FileOrderDistributors.at(i)))
        .Add("Director", E(a.FileOrderDirectors.at(i)))
        .Add("VideoType", ExactVideoTypeCode(a.FileVideoFormats.at(i)))
        .Add("VideoSDHDType", ExactVideoTypeCode(a.FileVideoFormats.at(i)))
        .Add("FileName", FileNameValue(a, i, a.FileAssetGuids.at(i)))
        .Close();
}

std::string BuildAsperaAdImageElement(const TransferFileArrays& a, int i)
{
    // Artist is a fixed "Unknown" because the element keeps that child although this builder reads
    // no artist for an order image. The title comes from FileDocumentTitles, which order images
    // share with order documents, and not from FileOrderTitles.
    return UpperCamelElement("Image")
        .Add("Title", E(a.FileDocumentTitles.at(i)))
        .Add("Caption", E(a.FileOrderCaptions.at(i)))
        .Add("Artist", "Unknown")
        .Add("Album", E(a.FileOrderAlbums.at(i)))
        .Add("IsShared", ExactSharedText(a.FileOrderIsShared.at(i)))
        .Add("FileName", FileNameValue(a, i, a.FileAssetGuids.at(i)))
        .Close();
}

// The shared flag is read from FileOrderIsShared. The release document builder reads FileIsShared,
// so the two are not interchangeable even though their children have the same names and order.
std::string BuildAsperaAdDocumentElement(const TransferFileArrays& a, int i)
{
    return UpperCamelElement("Document")
        .Add("FileName", FileNameValue(a, i, a.FileAssetGuids.at(i)))
        .Add("Title", E(a.FileDocumentTitles.at(i)))
        .Add("IsShared", ExactSharedText(a.FileOrderIsShared.at(i)))
        .Close();
}

std::string BuildHolvenAudioElement(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    // The GUID comes from the caller, and the FileAssetGuids entry is not read on this path.
    return AudioElement(a, i, Path::Holven, FileNameValue(a, i, assetGuid));
}

std::string BuildHolvenVideoElement(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return VideoElement(a, i, Path::Holven, FileNameValue(a, i, assetGuid));
}

std::string BuildHolvenImageElement(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return ImageElement(a, i, Path::Holven, FileNameValue(a, i, assetGuid));
}

// The same three children as in the Aspera document, but with IsShared before Title. Children are
// written in call order, so swapping the calls would change the manifest.
std::string BuildHolvenDocumentElement(const TransferFileArrays& a, int i, const std::string& assetGuid)
{
    return UpperCamelElement("Document")
        .Add("FileName", FileNameValue(a, i, assetGuid))
        .Add("IsShared", ExactSharedText(a.FileIsShared.at(i)))
        .Add("Title", E(a.FileTitles.at(i)))
        .Close();
}

// The default is applied before the element is written, so an empty title gives a Release whose
// Title is "Unknown". The title is not passed through E here.
std::string BuildReleaseElement(const std::string& title) { return ReleaseElement(UnknownIfEmpty(title)); }

// EU applies the same default and then encodes the result, so the two release builders can differ
// for titles that the encoding changes.
std::string BuildHolvenReleaseElement(const std::string& title) { return ReleaseElement(EU(title)); }

}  // namespace plenk
