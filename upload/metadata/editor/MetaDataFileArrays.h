#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The metadata of the files a metadata editor edits while it is open: one
// record per file, loaded from the upload list's hidden columns before the
// editor runs and written back into them after OK. Entry i belongs to the
// i-th loaded file; its ListRow names the list row it came from.
namespace plenk {

struct AgentSettings;

inline constexpr int kMaxMetaDataFiles = 100;

// The media kinds, as the editors number their tabs and panes.
enum class MetaKind : int { None = -1, Audio = 0, Video = 1, Image = 2, Document = 3 };
inline constexpr int kMetaKindCount = 4;

// The MetaTypeIDs of the four kinds for one sort of upload.
struct MetaTypeIds {
    int audio;
    int video;
    int image;
    int document;
};
inline constexpr MetaTypeIds kReleaseMetaTypeIds{1, 1642, 2432, 2431};
inline constexpr MetaTypeIds kOrderMetaTypeIds{15, 16, 13, 14};

// The leading decimal integer of a text, as the list columns are read ("05"
// is 5, "12 KB" is 12); text that does not start with a number gives 0.
std::int32_t LeadingInteger(const std::string& text);

// The scalars both editors share; the controller and the Qt frame only need these.
struct MetaDataFileSet {
    std::int32_t AudioCount = 0;
    std::int32_t VideoCount = 0;
    std::int32_t DocumentCount = 0;
    std::int32_t ImageCount = 0;
    std::int32_t CurrentFile = 0;
    std::int32_t SelectedRow = 0;
    std::int32_t FileCount = 0;
    bool OneFileMode = false;

    std::string HelpPath;
    AgentSettings* SettingsPointer = nullptr;  // not owned

    virtual ~MetaDataFileSet() = default;
    // The kind of loaded file i (None for any MetaTypeID of no known kind).
    virtual MetaKind KindOf(int file) const = 0;
    // Adds each loaded file to the count of its kind. It does not reset the
    // counts, so it is called once per editor.
    void CountMetaTypes();
    int CountOf(MetaKind kind) const;
    // The loaded files of one kind, in load order.
    std::vector<int> FilesOf(MetaKind kind) const;
};

MetaKind MetaKindOf(int metaTypeId, const MetaTypeIds& ids);

// One growable set of records with the limit of 100 files; Record carries a
// text MetaTypeID and an int32 ListRow.
template <class Record, const MetaTypeIds& Ids>
struct FileArrays final : MetaDataFileSet {
    std::vector<Record> Files;

    // Appends a file loaded from list row `listRow`; false at the limit.
    bool Add(Record record, int listRow)
    {
        if (static_cast<int>(Files.size()) >= kMaxMetaDataFiles) return false;
        record.ListRow = listRow;
        Files.push_back(std::move(record));
        FileCount = static_cast<std::int32_t>(Files.size());
        return true;
    }
    Record& operator[](int file) { return Files.at(file); }
    const Record& operator[](int file) const { return Files.at(file); }
    MetaKind KindOf(int file) const override
    {
        if (file < 0 || file >= static_cast<int>(Files.size())) return MetaKind::None;
        return MetaKindOf(LeadingInteger(Files[file].MetaTypeID), Ids);
    }
};

// A release file, in the order of the release record's editor columns.
struct ReleaseFileMetaData {
    std::int32_t ListRow = 0;
    std::string Format;
    std::string IsrcCode;
    std::string Upc;
    std::string MetaTypeID;
    std::string Version;
    std::string Title;
    std::string Artist;
    std::string ArtistType;
    std::string ContributingArtists;
    std::string Album;
    std::string AlbumReleaseYear;
    std::string CopyrightDate;
    std::string CopyrightOwner;
    std::string ReleaseYear;
    std::string Genre;
    std::string Language;
    std::string Songwriter;
    std::string Composer;
    std::string ProdCompany;
    std::string Producer;
    std::string Director;
    std::string Cinematographer;
    std::string Choreographer;
    std::string SpecialFX;
    std::string ProductionHouse;
    std::string Distributor;
    std::string Publisher;
    std::string RightsSociety;  // position of the chosen society entry, decimal
    std::string ArtistNationality;
    std::string Length;
    std::string VideoType;
    std::string AspectRatio;
    std::string FrameRate;
    std::string ClosedCaption;
    std::string AudioConfig;
    std::string Funding;
    std::string MaplMusic;
    std::string MaplArtist;
    std::string MaplProduction;
    std::string MaplLyrics;
    std::string Facilities;  // "0" or "1"
    std::string Direction;   // "0" or "1"
    std::string Website;
    std::string VideoLink;
    std::string Publicity;
    std::string Bpm;
    std::string Intro;
    std::string Outro;
    std::int32_t DiscNumber = 0;
    std::int32_t TrackNumber = 0;
    std::string Caption;
    std::string Carried40;
    std::string IsShared;  // "1" or "0"
    std::string Carried46;
    std::string Carried47;
    std::string GridNumber;
    std::string LyricsRating;
};

// An advertising order file, in the order of the order record's editor columns.
struct OrderFileMetaData {
    std::int32_t ListRow = 0;
    std::string FrameRate;
    std::string ClosedCaption;
    std::string AudioConfig;
    std::string Language;
    std::string VideoFormat;
    std::string AdId;
    std::string Brand;
    std::string SpotTitle;
    std::string OrderNumber;
    std::string ProductionHouse;
    std::string Length;
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Caption;
    std::string IsShared;  // "1" or "0"
    std::string Carried21;
    std::string Carried22;
    std::string TelecastNumber;
    std::string StartOfMessage;
    std::string EndOfMessage;
    std::string LengthOfMessage;
    std::string Producer;
    std::string Distributor;
    std::string Director;
    std::string MetaTypeID;
    bool TimecodesSet = false;
};

using MetaDataFileArrays = FileArrays<ReleaseFileMetaData, kReleaseMetaTypeIds>;
using OrderMetaDataFileArrays = FileArrays<OrderFileMetaData, kOrderMetaTypeIds>;

}  // namespace plenk
