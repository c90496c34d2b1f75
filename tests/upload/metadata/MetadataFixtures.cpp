/*
 * Fills one entry of the transfer arrays with known texts and puts questions about the resulting
 * XML to the xmllint program. A test takes new arrays, fills an entry, changes what its case is
 * about and passes the arrays to a builder. Changes must come after the fill, which would write
 * over them. The built string then goes to one of the two xmllint helpers, which share a function
 * that writes it to a temporary file and runs the command on it.
 */
#include "tests/upload/metadata/MetadataFixtures.h"

#include "tests/support/TempDir.h"
#include "tests/upload/metadata/MetadataBuilders.h"

namespace plenk::test {

std::unique_ptr<TransferFileArrays> NewArrays() { return std::make_unique<TransferFileArrays>(); }

// Writes three entries and clears none, so the rest of the entry is empty only if the arrays are
// new.
void FillEmptyFile(TransferFileArrays& a, int i, int metaTypeId, const std::string& format)
{
    a.FileMetaTypeIds[i] = std::to_string(metaTypeId);
    a.FileFormats[i] = format;
    a.FileAssetGuids[i] = kAssetGuid;
}

void FillEveryValue(TransferFileArrays& a, int i, int metaTypeId, const std::string& format)
{
    FillEmptyFile(a, i, metaTypeId, format);
    a.FilePaths[i] = "/media/in/file." + format;
    // The ampersand makes even the ordinary title need encoding in XML.
    a.FileTitles[i] = "Night & Day";
    a.FileLanguages[i] = "English";
    a.FileVideoFormats[i] = "PAL HD";
    a.FileFrameRates[i] = "29.97";
    a.FileClosedCaptions[i] = "yes";
    a.FileAudioConfigs[i] = "Stereo 2.0";
    a.FileBitDepths[i] = "24";
    a.FileArtists[i] = "The Artist";
    a.FileISRCCodes[i] = "US-ABC-12-34567";
    a.FileUPCs[i] = "012345678905";
    a.FileVersions[i] = "Radio Edit";
    a.FileArtistTypes[i] = "group";
    a.FileContributingArtists[i] = "Guest One, Guest Two";
    a.FileAlbums[i] = "First Album";
    a.FileAlbumReleaseYears[i] = "2011";
    a.FileCopyrightDates[i] = "2012";
    a.FileReleaseYears[i] = "2013";
    a.FileGenres[i] = "Pop";
    a.FileSongwriters[i] = "Song Writer";
    a.FileComposers[i] = "Com Poser";
    a.FileProductionCompanies[i] = "Prod Company";
    a.FileProducers[i] = "Producer (Mix)";
    a.FileDirectors[i] = "Video Director";
    a.FileCinematographers[i] = "Camera Person";
    a.FileChoreographers[i] = "Dance Person";
    a.FileSpecialFX[i] = "FX House";
    a.FileProductionHouses[i] = "Prod House";
    a.FileDistributors[i] = "Dist Ributor";
    a.FilePublishers[i] = "Pub Lisher";
    a.FileRightsSocieties[i] = "3";
    a.FileArtistNationalities[i] = "Canadian";
    a.FileLengths[i] = "3:45";
    a.FileVideoAspects[i] = "16x9";
    a.FileFundings[i] = "Fund";
    // These four differ in case, and the last ends in a blank, so a builder that compares them
    // receives them unnormalised.
    a.FileMAPLMusic[i] = "partial";
    a.FileMAPLArtist[i] = "FULL";
    a.FileMAPLProduction[i] = "None";
    a.FileMAPLLyrics[i] = "Full ";
    a.FileFacilities[i] = "Studio A";
    a.FileDirections[i] = "Direction";
    a.FileWebsites[i] = "HTTP://WWW.Example.COM/Band";
    a.FileVideoLinks[i] = "https://Video.Example.com/Clip";
    a.FilePublicities[i] = "Publicity";
    a.FileCopyrightOwners[i] = "Label Inc";
    a.FileBPMs[i] = "120";
    a.FileIntros[i] = "5";
    a.FileOutros[i] = "Fade Out";
    a.FileDiscNumbers[i] = 2;
    a.FileTrackNumbers[i] = 7;
    a.FileCaptions[i] = "Cover";
    a.FileIsShared[i] = "1";
    a.FileGridNumbers[i] = "A1-2425G";
    a.FileLyricsRatings[i] = "Clean";
    a.FileISCIs[i] = "ABCD1234000H";
    a.FileBrands[i] = "Brand";
    // The order texts differ from their release counterparts, "Spot Title" against "Night & Day",
    // so a builder reading the wrong array gives a visibly wrong result. The shared flags are the
    // exception: both are "1".
    a.FileOrderTitles[i] = "Spot Title";
    a.FileOrderNumbers[i] = "JOB-42";
    a.FileOrderProductionHouses[i] = "Ad House";
    a.FileOrderLengths[i] = ":30";
    a.FileDocumentTitles[i] = "Order Doc";
    a.FileOrderAlbums[i] = "Order Album";
    a.FileOrderCaptions[i] = "Order Caption";
    a.FileOrderIsShared[i] = "1";
    a.FileTelecasterNumbers[i] = "TC7";
    // A time code without digits, blanks around the colons, next to an end and a duration that are
    // filled in.
    a.FileSOMs[i] = "  :  :  :  ";
    a.FileEOMs[i] = "00:00:30:00";
    a.FileDurations[i] = "00:00:29:29";
    a.FileOrderProducers[i] = "Ad Producer";
    a.FileOrderDistributors[i] = "Ad Distributor";
    a.FileOrderDirectors[i] = "Ad Director";
}

namespace {

std::string Run(const std::string& document, const std::string& arguments, int* status)
{
    // The directory object lives until the function returns, so the file is still there while the
    // command reads it.
    TempDir dir;
    WriteFile(dir / "doc.xml", document);
    // Error output is merged into the answer, so a parse failure reaches the caller as text.
    return RunCommand("xmllint " + arguments + " '" + (dir / "doc.xml") + "' 2>&1", status);
}

}  // namespace

bool XmlLintAccepts(const std::string& document)
{
    // Starting from -1 means a status that is not written counts as a refusal.
    int status = -1;
    Run(document, "--noout", &status);
    return status == 0;
}

std::string XmlLintXPath(const std::string& document, const std::string& expression)
{
    // The expression stands in single quotes for the shell and so must not contain one itself. The
    // exit status is ignored: an error message comes back as the answer and fails the caller's
    // comparison.
    std::string answer = Run(document, "--xpath '" + expression + "'", nullptr);
    // Only one newline goes, so one that belongs to the value stays.
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();  // xmllint ends its answer with one
    return answer;
}

}  // namespace plenk::test
