#pragma once
#include <array>
#include <cstdint>
#include <string>

// The per-file values of an upload as both transfer windows hold them: one
// array per value, entry i for the i-th file. The opening upload window fills
// them from its list before the transfer window is shown; the transfer code
// only reads them. About 240 KB: the windows keep it on the heap.
namespace plenk {

constexpr int kMaxTransferFiles = 100;

using TransferTextArray = std::array<std::string, kMaxTransferFiles>;
using TransferNumberArray = std::array<std::int32_t, kMaxTransferFiles>;

struct TransferFileArrays {
    // Both kinds of upload (release list column / order list column).
    TransferTextArray FileFormats;      // extension, upper-cased, without the dot
    TransferTextArray FilePaths;        // full path of the source file
    TransferTextArray FileAssetGuids;   // asset GUID text (Aspera window only)
    TransferTextArray FileMetaTypeIds;  // MetaTypeID as decimal text
    TransferTextArray FileTitles;       // release: title; order: the row's display title
    TransferTextArray FileLanguages;
    TransferTextArray FileVideoFormats;  // "NTSC SD", "NTSC HD", "PAL SD", "PAL HD"
    TransferTextArray FileFrameRates;
    TransferTextArray FileClosedCaptions;  // yes/no word
    TransferTextArray FileAudioConfigs;
    TransferTextArray FileBitDepths;

    // Release files.
    TransferTextArray FileArtists;
    TransferTextArray FileISRCCodes;
    TransferTextArray FileUPCs;
    TransferTextArray FileVersions;
    TransferTextArray FileArtistTypes;  // "Individual", "Group", "Collaboration"
    TransferTextArray FileContributingArtists;
    TransferTextArray FileAlbums;
    TransferTextArray FileAlbumReleaseYears;
    TransferTextArray FileCopyrightDates;
    TransferTextArray FileReleaseYears;
    TransferTextArray FileGenres;
    TransferTextArray FileSongwriters;
    TransferTextArray FileComposers;
    TransferTextArray FileProductionCompanies;
    TransferTextArray FileProducers;
    TransferTextArray FileDirectors;
    TransferTextArray FileCinematographers;
    TransferTextArray FileChoreographers;
    TransferTextArray FileSpecialFX;
    TransferTextArray FileProductionHouses;
    TransferTextArray FileDistributors;
    TransferTextArray FilePublishers;
    TransferTextArray FileRightsSocieties;  // society number 1 to 8 as decimal text
    TransferTextArray FileArtistNationalities;
    TransferTextArray FileLengths;
    TransferTextArray FileVideoAspects;
    TransferTextArray FileFundings;
    TransferTextArray FileMAPLMusic;  // level word: "NONE", "PARTIAL", "FULL"
    TransferTextArray FileMAPLArtist;
    TransferTextArray FileMAPLProduction;
    TransferTextArray FileMAPLLyrics;
    TransferTextArray FileFacilities;
    TransferTextArray FileDirections;
    TransferTextArray FileWebsites;
    TransferTextArray FileVideoLinks;
    TransferTextArray FilePublicities;
    TransferTextArray FileCopyrightOwners;
    TransferTextArray FileBPMs;
    TransferTextArray FileIntros;
    TransferTextArray FileOutros;
    TransferNumberArray FileDiscNumbers{};   // column text read as atoi reads it
    TransferNumberArray FileTrackNumbers{};  // the same
    TransferTextArray FileCaptions;
    TransferTextArray FileIsShared;  // "1" when shared
    TransferTextArray FileGridNumbers;
    TransferTextArray FileLyricsRatings;

    // Order files.
    TransferTextArray FileISCIs;
    TransferTextArray FileBrands;
    TransferTextArray FileOrderTitles;  // title of an order audio or video file
    TransferTextArray FileOrderNumbers;
    TransferTextArray FileOrderProductionHouses;
    TransferTextArray FileOrderLengths;
    TransferTextArray FileDocumentTitles;  // title of an order image or document
    TransferTextArray FileOrderAlbums;
    TransferTextArray FileOrderCaptions;
    TransferTextArray FileOrderIsShared;
    TransferTextArray FileTelecasterNumbers;
    TransferTextArray FileSOMs;  // masked time codes, "  :  :  :  " when left blank
    TransferTextArray FileEOMs;
    TransferTextArray FileDurations;
    TransferTextArray FileOrderProducers;
    TransferTextArray FileOrderDistributors;
    TransferTextArray FileOrderDirectors;

    // Bytes of each file when it was handed to the transfer window; -1 when
    // it was no regular file then. Every later open must find the same.
    std::array<std::int64_t, kMaxTransferFiles> FileSizes = [] {
        std::array<std::int64_t, kMaxTransferFiles> sizes;
        sizes.fill(-1);
        return sizes;
    }();
};

// The media kinds (MetaTypeID of a file).
enum MetaTypeId : int {
    kReleaseAudio = 1,
    kReleaseVideo = 1642,
    kReleaseDocument = 2431,
    kReleaseImage = 2432,
    kOrderImage = 13,
    kOrderDocument = 14,
    kOrderAudio = 15,
    kOrderVideo = 16,
};

// The file's MetaTypeID: the decimal value of its FileMetaTypeIds entry.
int FileMetaTypeId(const TransferFileArrays& arrays, int index);

// The name the service stores the file under: base, ".", its FileFormats entry.
std::string FileNameValue(const TransferFileArrays& arrays, int index, const std::string& base);

// Conversions of metadata texts into what the service expects. Each takes any
// text and always gives a value.

// Upper-cased, then "NONE" 0, "PARTIAL" 1, "FULL" 2; anything else 0.
int MaplLevelCode(std::string text);

// Without regard to case: "NTSC SD" 0, "NTSC HD" 1, "PAL SD" 2, "PAL HD" 3; anything else 5.
int VideoTypeCode(const std::string& text);

// Exact comparison, as the upper-camel manifests send it: the same numbers, else 5.
int ExactVideoTypeCode(const std::string& text);

// Without regard to case: "Individual" 0, "Group" 1, "Collaboration" 2; anything else 0.
int ArtistTypeCode(const std::string& text);

// Exact comparison: the same numbers, else 0.
int ExactArtistTypeCode(const std::string& text);

// The society named by the decimal value 1 to 8 ("ASCAP" ... "SPACQ"); empty for any other value.
std::string RightsSocietyName(const std::string& text);

// "1" when the text is "yes" without regard to case, else "0".
std::string ClosedCaptionCode(const std::string& text);

// "1" when the text is exactly "Yes", else "0".
std::string ExactClosedCaptionCode(const std::string& text);

// "00:00:00:00" for the blank mask "  :  :  :  ", else the text.
std::string TimeCodeValue(const std::string& text);

// "true" when the decimal value of the text is 1, else "false".
std::string SharedText(const std::string& text);

// "true" when the text is exactly "1", else "false".
std::string ExactSharedText(const std::string& text);

// Every space (code 32) removed; other white space stays.
std::string RemoveSpaces(std::string text);

// Lower-cased, then every "http://" removed (other schemes stay).
std::string CleanLink(std::string text);

// "Unknown" for the empty text, else the text.
std::string UnknownIfEmpty(const std::string& text);

}  // namespace plenk
