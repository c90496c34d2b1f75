/*
 * Declares the data that the metadata tests share: one asset GUID, two ways to fill an entry of
 * the transfer arrays, and a table for reaching the arrays in a loop. A test creates the arrays,
 * fills an entry and only then sets its own texts, since a fill overwrites them. The table holds
 * pointers to members, so a loop applies each to an object and then indexes it, as in
 * ((*arrays).*field)[0]. FilePaths, FileDiscNumbers and FileTrackNumbers are not in it and keep
 * what the fill gave them.
 */
#pragma once
#include "upload/metadata/TransferFileArrays.h"

#include <memory>
#include <string>

namespace plenk::test {

// Both fill functions store this text in the entry, and the lower-camel and HOLVEN wrappers in
// MetadataBuilders.h pass it as an argument too, so the two sources agree until a test changes the
// entry. The Aspera wrappers pass no GUID.
constexpr char kAssetGuid[] = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Entry `index` of every array empty, except the kind, format and asset GUID.
void FillEmptyFile(TransferFileArrays& arrays, int index, int metaTypeId, const std::string& format);

// Entry `index` of every array (release and order ones alike) holding a value.
void FillEveryValue(TransferFileArrays& arrays, int index, int metaTypeId, const std::string& format);

// The caller owns the arrays. Nothing ties the table below to FillEveryValue or to the struct: a
// text array added to TransferFileArrays has to be entered in both by hand, or the tests that loop
// over the table will pass without ever having set it.
std::unique_ptr<TransferFileArrays> NewArrays();

// Every text array, for tables that set them all.
constexpr TransferTextArray TransferFileArrays::*kEveryTextArray[] = {
    &TransferFileArrays::FileFormats,
    &TransferFileArrays::FileMetaTypeIds,
    &TransferFileArrays::FileAssetGuids,
    &TransferFileArrays::FileTitles,
    &TransferFileArrays::FileLanguages,
    &TransferFileArrays::FileVideoFormats,
    &TransferFileArrays::FileFrameRates,
    &TransferFileArrays::FileClosedCaptions,
    &TransferFileArrays::FileAudioConfigs,
    &TransferFileArrays::FileBitDepths,
    &TransferFileArrays::FileArtists,
    &TransferFileArrays::FileISRCCodes,
    &TransferFileArrays::FileUPCs,
    &TransferFileArrays::FileVersions,
    &TransferFileArrays::FileArtistTypes,
    &TransferFileArrays::FileContributingArtists,
    &TransferFileArrays::FileAlbums,
    &TransferFileArrays::FileAlbumReleaseYears,
    &TransferFileArrays::FileCopyrightDates,
    &TransferFileArrays::FileReleaseYears,
    &TransferFileArrays::FileGenres,
    &TransferFileArrays::FileSongwriters,
    &TransferFileArrays::FileComposers,
    &TransferFileArrays::FileProductionCompanies,
    &TransferFileArrays::FileProducers,
    &TransferFileArrays::FileDirectors,
    &TransferFileArrays::FileCinematographers,
    &TransferFileArrays::FileChoreographers,
    &TransferFileArrays::FileSpecialFX,
    &TransferFileArrays::FileProductionHouses,
    &TransferFileArrays::FileDistributors,
    &TransferFileArrays::FilePublishers,
    &TransferFileArrays::FileRightsSocieties,
    &TransferFileArrays::FileArtistNationalities,
    &TransferFileArrays::FileLengths,
    &TransferFileArrays::FileVideoAspects,
    &TransferFileArrays::FileFundings,
    &TransferFileArrays::FileMAPLMusic,
    &TransferFileArrays::FileMAPLArtist,
    &TransferFileArrays::FileMAPLProduction,
    &TransferFileArrays::FileMAPLLyrics,
    &TransferFileArrays::FileFacilities,
    &TransferFileArrays::FileDirections,
    &TransferFileArrays::FileWebsites,
    &TransferFileArrays::FileVideoLinks,
    &TransferFileArrays::FilePublicities,
    &TransferFileArrays::FileCopyrightOwners,
    &TransferFileArrays::FileBPMs,
    &TransferFileArrays::FileIntros,
    &TransferFileArrays::FileOutros,
    &TransferFileArrays::FileCaptions,
    &TransferFileArrays::FileIsShared,
    &TransferFileArrays::FileGridNumbers,
    &TransferFileArrays::FileLyricsRatings,
    &TransferFileArrays::FileISCIs,
    &TransferFileArrays::FileBrands,
    &TransferFileArrays::FileOrderTitles,
    &TransferFileArrays::FileOrderNumbers,
    &TransferFileArrays::FileOrderProductionHouses,
    &TransferFileArrays::FileOrderLengths,
    &TransferFileArrays::FileDocumentTitles,
    &TransferFileArrays::FileOrderAlbums,
    &TransferFileArrays::FileOrderCaptions,
    &TransferFileArrays::FileOrderIsShared,
    &TransferFileArrays::FileTelecasterNumbers,
    &TransferFileArrays::FileSOMs,
    &TransferFileArrays::FileEOMs,
    &TransferFileArrays::FileDurations,
    &TransferFileArrays::FileOrderProducers,
    &TransferFileArrays::FileOrderDistributors,
    &TransferFileArrays::FileOrderDirectors,
};

}  // namespace plenk::test
