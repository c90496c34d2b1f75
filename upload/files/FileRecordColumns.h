#pragma once

// The file records of the two upload pages. Each file is one row of its
// page's list; the row's columns are the record. Every column holds a text
// (numbers as decimal texts); a column no writer sets holds the empty text.
// Columns 0 to 4 are shown ("", "Name", "Format", "Size", "Origin"), the rest
// are hidden. The add-files worker, the CD add, the metadata editors, the
// upload start and the metadata XML builders all address a record by these
// names, never by bare numbers.
//
// Writers named below: "file" = the add-files worker for a file from disk,
// "CD" = the CD add for a ripped track, "autofill" = the value that replaces
// the file value when the named setting is on, "editor" = the metadata editor
// reads and writes the column back, "kept" = nothing changes it after adding.
namespace plenk {

// The release record: 72 columns.
enum UploadListColumn : int {
    kUploadRowMarker = 0,    // empty; the row image shows the current row
    kUploadDisplayName = 1,  // "title - artist" (documents: title); CD: "track - artist"; editor rewrites it
    kUploadFormat = 2,       // extension without the point: file lower case ("wav"), CD "WAV"; editor upper-cases on OK
    kUploadSize = 3,         // "%d KB" of bytes / 1024; CD with thousands separators; kept
    kUploadOrigin = 4,       // "FILE" or "CD"; kept
    kUploadPath = 5,         // full path of the file to upload; kept
    kUploadDisplayCopy = 6,  // column 1 at adding time (file only); kept
    kUploadExtension = 7,    // "." + lower-case extension (file only); kept
    kUploadAssetGuid = 8,    // CreateGuidText, new per row; names the asset in every transfer
    kUploadState = 9,        // "0" (file only); never read
    kUploadTitle = 10,       // file: MP3 tag title or file name; CD: track name; editor
    kUploadArtist = 11,      // file: MP3 tag artist or "Unknown" (documents empty); CD: track artist; editor
    kUploadAlbum = 12,       // file: MP3 TALB, else empty; CD: track album; editor
    kUploadSongwriter = 13,  // file: MP3 TEXT; CD: track value; editor
    kUploadPublisher = 14,   // file: MP3 TPUB; autofill music_autoFill_publisher; editor
    kUploadContributingArtists = 15,  // CD: track value; editor
    kUploadReserved16 = 16,           // empty; copied into the HTTP and socket transfer window only
    kUploadReserved17 = 17,           // as 16
    kUploadWebsite = 18,              // editor
    kUploadVideoLink = 19,            // editor
    kUploadPublicity = 20,            // editor
    kUploadCopyrightOwner = 21,       // autofill music_autoFill_copyright_owner; editor
    kUploadReserved22 = 22,           // empty; never read
    kUploadBpm = 23,                  // editor
    kUploadIntro = 24,                // editor
    kUploadOutro = 25,                // "None" (file and CD); editor
    kUploadComposer = 26,             // file: MP3 TCOM; CD: track value; editor
    kUploadIsrc = 27,                 // file: MP3 TSRC; CD: track value; editor
    kUploadGenre = 28,                // file: MP3 TCON genre name; CD: track value; editor
    kUploadLength = 29,               // "mm:ss" for audio, "hh:mm:ss" for video; editor
    kUploadDiscNumber = 30,           // file "0"; CD "%d"; read as a number (leading digits, 0 when none)
    kUploadTrackNumber = 31,          // file: MP3 TRCK, "0" + n below 10; CD "%d"; read as a number
    kUploadLanguage = 32,             // file: media language of WAVs and videos; autofill music_autoFill_language
    kUploadArtistNationality = 33,    // editor
    kUploadDirector = 34,             // autofill music_autoFill_director; editor
    kUploadProducer = 35,             // autofill music_autoFill_producer; editor
    kUploadFunding = 36,              // editor
    kUploadDistributor = 37,          // autofill music_autoFill_distributor; editor
    kUploadReserved38 = 38,           // never written, never read
    kUploadCaption = 39,              // images; editor
    kUploadReserved40 = 40,           // empty; carried by the editor; copied into both transfer windows
    kUploadMaplMusic = 41,            // MAPL level text, "None" (file and CD); editor
    kUploadMaplArtist = 42,           // as 41
    kUploadMaplProduction = 43,       // as 41
    kUploadMaplLyrics = 44,           // as 41
    kUploadIsShared = 45,             // "1" shared, "0" not; "1" (file and CD); editor
    kUploadBroadcastStandard =
        46,  // "BROADCAST_PAL_HD", "BROADCAST_NTSC_HD", "BROADCAST_PAL_SD", "BROADCAST_NTSC_SD": videos only
    kUploadVideoDefinition = 47,   // "1" HD, "2" SD: videos only
    kUploadUpc = 48,               // editor
    kUploadVersion = 49,           // editor
    kUploadArtistType = 50,        // "Individual", "Group", "Collaboration"; editor
    kUploadAlbumReleaseYear = 51,  // editor
    kUploadCopyrightDate = 52,     // autofill music_autoFill_copyright_date; editor
    kUploadReleaseYear = 53,       // file: MP3 TYER; autofill music_autoFill_release_year; editor
    kUploadCinematographer = 54,   // autofill music_autoFill_cinematographer; editor
    kUploadChoreographer = 55,     // editor
    kUploadSpecialFx = 56,         // editor
    kUploadProductionHouse = 57,   // autofill music_autoFill_prod_house; editor
    kUploadRightsSociety = 58,     // society number 1 to 8; autofill "%d" of music_autoFill_rights_society
    kUploadVideoFormat = 59,       // "PAL HD", "NTSC HD", "PAL SD", "NTSC SD": videos only
    kUploadAspectRatio = 60,       // display aspect ratio ("16:9"): videos only
    kUploadFrameRate = 61,         // frame rate ("29.97"): videos only
    kUploadClosedCaption = 62,     // "No" (file and CD); editor
    kUploadAudioConfig = 63,       // editor
    kUploadProdCompany = 64,       // autofill music_autoFill_prod_company; editor
    kUploadReserved65 = 65,        // never written; copied into both transfer windows
    kUploadBitDepth = 66,          // bits per sample: file MP3s their media bit depth; CD "16"; kept
    kUploadGridNumber = 67,        // editor
    kUploadFacilities = 68,        // file "0", CD "1"; editor
    kUploadDirection = 69,         // file "0", CD "1"; editor
    kUploadLyricsRating = 70,      // editor
    kUploadMetaTypeId = 71,        // "1" audio, "1642" video, "2431" document, "2432" image; CD "1"; kept
};
inline constexpr int kUploadListColumnCount = 72;

// The order record: 38 columns; columns 0 to 9 mean what they mean in the release record.
enum OrderListColumn : int {
    kOrderRowMarker = 0,           // empty; the row image shows the current row
    kOrderDisplayName = 1,         // by kind (see below); CD "track - artist"; editor rewrites it on OK
    kOrderFormat = 2,              // extension without the point: file lower case, CD "WAV"
    kOrderSize = 3,                // "%d KB" of bytes / 1024; CD with thousands separators
    kOrderOrigin = 4,              // "FILE" or "CD"
    kOrderPath = 5,                // full path of the file to upload
    kOrderDisplayCopy = 6,         // column 1 at adding time (file only)
    kOrderExtension = 7,           // "." + lower-case extension (CD ".wav")
    kOrderAssetGuid = 8,           // CreateGuidText, new per row (accelerated transfer only)
    kOrderState = 9,               // "0"
    kOrderAdId = 10,               // AD ID / ISCI code: file its title, CD empty; letters and digits only when uploaded
    kOrderBrand = 11,              // file: its artist ("Unknown"; images and documents empty); CD empty
    kOrderSpotTitle = 12,          // file: its title; CD: the display name
    kOrderOrderNumber = 13,        // empty
    kOrderProductionHouse = 14,    // autofill ad_autofill_prodhouse
    kOrderLength = 15,             // video spot length "15", "30", "45", "60", "120", "300"; audio "mm:ss"
    kOrderArtist = 16,             // file "Unknown"; CD track artist
    kOrderTitle = 17,              // file its title; CD track name
    kOrderAlbum = 18,              // file "Unknown"; CD empty
    kOrderCaption = 19,            // empty
    kOrderIsShared = 20,           // "1" shared, "0" not; "1" (file and CD)
    kOrderBroadcastStandard = 21,  // as the release's column 46: videos only
    kOrderVideoDefinition = 22,    // "1" HD, "2" SD: videos only
    kOrderClosedCaption = 23,      // file "No"
    kOrderAudioConfig = 24,        // empty
    kOrderVideoFormat = 25,        // "NTSC SD", "PAL SD", "NTSC HD", "PAL HD": videos only
    kOrderFrameRate = 26,          // frame rate ("29.97"): videos only
    kOrderLanguage = 27,           // file: video or WAV language; autofill ad_autofill_language
    kOrderBitDepth = 28,           // file: WAV bit depth, else empty; CD "16"
    kOrderTelecastNumber = 29,     // empty
    kOrderStartOfMessage = 30,     // timecode "hh:mm:ss:ff"; autofill ad_autofill_som
    kOrderEndOfMessage = 31,       // timecode; autofill ad_autofill_eom
    kOrderLengthOfMessage = 32,    // timecode by kind; autofill ad_autofill_lom
    kOrderProducer = 33,           // autofill ad_autofill_producer
    kOrderDistributor = 34,        // autofill ad_autofill_distributor
    kOrderDirector = 35,           // empty
    kOrderMetaTypeId = 36,         // "15" audio, "16" video, "14" document, "13" image; CD "15"
    kOrderTimecodesSet = 37,       // "1" or "0" (empty reads as "0"); file "0"
};
inline constexpr int kOrderListColumnCount = 38;

// Order display names at adding time: MP3 "title - artist", WAV and video
// "title - Unknown", images and documents the title alone, AIFF empty. After
// an editor run with OK: documents their spot title, other files "spot title -
// brand" when the brand is not empty.

// Release MetaTypeIDs (column kUploadMetaTypeId).
inline constexpr const char* kReleaseMetaTypeAudio = "1";
inline constexpr const char* kReleaseMetaTypeVideo = "1642";
inline constexpr const char* kReleaseMetaTypeDocument = "2431";
inline constexpr const char* kReleaseMetaTypeImage = "2432";

// Order MetaTypeIDs (column kOrderMetaTypeId).
inline constexpr const char* kOrderMetaTypeAudio = "15";
inline constexpr const char* kOrderMetaTypeVideo = "16";
inline constexpr const char* kOrderMetaTypeDocument = "14";
inline constexpr const char* kOrderMetaTypeImage = "13";

// The columns the lists show.
inline constexpr int kVisibleRecordColumns = 5;

}  // namespace plenk
