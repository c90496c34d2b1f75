/*
 * Turns the text records of an upload page into the per-field arrays that a transfer window works
 * from. Tables of member pointers pair a record column with its target array, so
 * CopyRowToTransferArrays loops over them instead of naming each field. CopyRowsToTransferArrays
 * runs it row by row up to the array limit. Two values need more than a table line: the file size,
 * read from disk at copy time, and the asset GUID, which depends on the window.
 */
#include "upload/files/TransferRowCopy.h"

#include "core/settings/SettingKeys.h"

#include <algorithm>
#include <sys/stat.h>

namespace plenk {

using A = TransferFileArrays;

const std::vector<TransferTextCopy>& ReleaseTextCopies()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A further text column needs one line here and no change to the copy loop.
    static const std::vector<TransferTextCopy> table = {
        {kUploadFormat, &A::FileFormats},
        {kUploadPath, &A::FilePaths},
        {kUploadIsrc, &A::FileISRCCodes},
        {kUploadUpc, &A::FileUPCs},
        {kUploadMetaTypeId, &A::FileMetaTypeIds},
        {kUploadVersion, &A::FileVersions},
        {kUploadTitle, &A::FileTitles},
        {kUploadArtist, &A::FileArtists},
        {kUploadArtistType, &A::FileArtistTypes},
        {kUploadContributingArtists, &A::FileContributingArtists},
        {kUploadAlbum, &A::FileAlbums},
        {kUploadAlbumReleaseYear, &A::FileAlbumReleaseYears},
        {kUploadCopyrightDate, &A::FileCopyrightDates},
        {kUploadReleaseYear, &A::FileReleaseYears},
        {kUploadGenre, &A::FileGenres},
        {kUploadLanguage, &A::FileLanguages},
        {kUploadSongwriter, &A::FileSongwriters},
        {kUploadComposer, &A::FileComposers},
        {kUploadProdCompany, &A::FileProductionCompanies},
        {kUploadProducer, &A::FileProducers},
        {kUploadDirector, &A::FileDirectors},
        {kUploadCinematographer, &A::FileCinematographers},
        {kUploadChoreographer, &A::FileChoreographers},
        {kUploadSpecialFx, &A::FileSpecialFX},
        {kUploadProductionHouse, &A::FileProductionHouses},
        {kUploadDistributor, &A::FileDistributors},
        {kUploadPublisher, &A::FilePublishers},
        {kUploadRightsSociety, &A::FileRightsSocieties},
        {kUploadArtistNationality, &A::FileArtistNationalities},
        {kUploadLength, &A::FileLengths},
        {kUploadVideoFormat, &A::FileVideoFormats},
        {kUploadAspectRatio, &A::FileVideoAspects},
        {kUploadFrameRate, &A::FileFrameRates},
        {kUploadClosedCaption, &A::FileClosedCaptions},
        {kUploadAudioConfig, &A::FileAudioConfigs},
        {kUploadFunding, &A::FileFundings},
        {kUploadMaplMusic, &A::FileMAPLMusic},
        {kUploadMaplArtist, &A::FileMAPLArtist},
        {kUploadMaplProduction, &A::FileMAPLProduction},
        {kUploadMaplLyrics, &A::FileMAPLLyrics},
        {kUploadFacilities, &A::FileFacilities},
        {kUploadDirection, &A::FileDirections},
        {kUploadWebsite, &A::FileWebsites},
        {kUploadVideoLink, &A::FileVideoLinks},
        {kUploadPublicity, &A::FilePublicities},
        {kUploadCopyrightOwner, &A::FileCopyrightOwners},
        {kUploadBpm, &A::FileBPMs},
        {kUploadIntro, &A::FileIntros},
        {kUploadOutro, &A::FileOutros},
        {kUploadCaption, &A::FileCaptions},
        {kUploadIsShared, &A::FileIsShared},
        {kUploadBitDepth, &A::FileBitDepths},
        {kUploadGridNumber, &A::FileGridNumbers},
        {kUploadLyricsRating, &A::FileLyricsRatings},
    };
    return table;
}

const std::vector<TransferNumberCopy>& ReleaseNumberCopies()
{
    // These columns go through ReadInteger into number arrays, hence a table of their own; order
    // records have none.
    static const std::vector<TransferNumberCopy> table = {
        {kUploadDiscNumber, &A::FileDiscNumbers},
        {kUploadTrackNumber, &A::FileTrackNumbers},
    };
    return table;
}

const std::vector<TransferTextCopy>& OrderTextCopies()
{
    // Some targets are shared with the release table, such as FileFormats and FilePaths. The title
    // columns stay apart: kOrderDisplayName goes to FileTitles, kOrderSpotTitle to FileOrderTitles
    // and kOrderTitle to FileDocumentTitles.
    static const std::vector<TransferTextCopy> table = {
        {kOrderDisplayName, &A::FileTitles},
        {kOrderFormat, &A::FileFormats},
        {kOrderPath, &A::FilePaths},
        {kOrderAdId, &A::FileISCIs},
        {kOrderBrand, &A::FileBrands},
        {kOrderSpotTitle, &A::FileOrderTitles},
        {kOrderOrderNumber, &A::FileOrderNumbers},
        {kOrderProductionHouse, &A::FileOrderProductionHouses},
        {kOrderLength, &A::FileOrderLengths},
        {kOrderTitle, &A::FileDocumentTitles},
        {kOrderAlbum, &A::FileOrderAlbums},
        {kOrderCaption, &A::FileOrderCaptions},
        {kOrderIsShared, &A::FileOrderIsShared},
        {kOrderClosedCaption, &A::FileClosedCaptions},
        {kOrderAudioConfig, &A::FileAudioConfigs},
        {kOrderVideoFormat, &A::FileVideoFormats},
        {kOrderFrameRate, &A::FileFrameRates},
        {kOrderLanguage, &A::FileLanguages},
        {kOrderBitDepth, &A::FileBitDepths},
        {kOrderTelecastNumber, &A::FileTelecasterNumbers},
        {kOrderStartOfMessage, &A::FileSOMs},
        {kOrderEndOfMessage, &A::FileEOMs},
        {kOrderLengthOfMessage, &A::FileDurations},
        {kOrderProducer, &A::FileOrderProducers},
        {kOrderDistributor, &A::FileOrderDistributors},
        {kOrderDirector, &A::FileOrderDirectors},
        {kOrderMetaTypeId, &A::FileMetaTypeIds},
    };
    return table;
}

// Arrays outside the chosen kind's tables are not touched: an order row leaves FileArtists, for
// one, as it was.
void CopyRowToTransferArrays(UploadPageKind kind, TransferWindowKind window, const std::vector<std::string>& row,
                             int index, TransferFileArrays& arrays)
{
    const auto column = [&row](int c) -> const std::string& {
        // The lambda returns a reference, so the empty text has to outlive the call. A record too
        // short for a column reads as empty there, and the entry is still overwritten. Only the
        // upper end is tested, so c must not be negative.
        static const std::string empty;
        return c < static_cast<int>(row.size()) ? row[c] : empty;
    };
    const bool release = kind == UploadPageKind::Release;
    for (const TransferTextCopy& copy : release ? ReleaseTextCopies() : OrderTextCopies())
        (arrays.*copy.array).at(index) = column(copy.column);
    if (release)
        for (const TransferNumberCopy& copy : ReleaseNumberCopies())
            (arrays.*copy.array).at(index) = ReadInteger(column(copy.column));
    struct stat info {};
    const std::string& path = column(release ? int(kUploadPath) : int(kOrderPath));
    // -1 marks a path that stat cannot find, an empty one included, or that is no regular file,
    // such as a folder. An existing empty file gives 0 and so stays distinct.
    arrays.FileSizes.at(index) = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
    // For the web window this clear is the only write, so a GUID from an earlier accelerated
    // upload does not stay in the entry.
    arrays.FileAssetGuids.at(index).clear();
    if (window == TransferWindowKind::Accelerated)
        arrays.FileAssetGuids.at(index) = column(release ? int(kUploadAssetGuid) : int(kOrderAssetGuid));
}

int CopyRowsToTransferArrays(const UploadPageModel& model, TransferWindowKind window, TransferFileArrays& arrays)
{
    // Rows past kMaxTransferFiles are left out. Row i lands in entry i, so an entry's index leads
    // back to its row; entries from count on keep what they held, so a reader has to stop at the
    // returned count.
    const int count = std::min(model.RowCount(), kMaxTransferFiles);
    for (int i = 0; i < count; ++i) CopyRowToTransferArrays(model.Kind(), window, model.Row(i), i, arrays);
    return count;
}

}  // namespace plenk
