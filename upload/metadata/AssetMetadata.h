#pragma once
#include <cstdint>
#include <string>

// The metadata records of the uploaded files, one per media kind, and the
// lower-camel XML fragment each one gives: its elements in a fixed order, no
// enclosing element. Fields are named after their elements and listed in the
// record's declaration order. A caller creates a record per file, fills it
// (AssetValues.h fills them from the transfer arrays) and builds the fragment.
namespace plenk {

// Release audio (MetaTypeID 1).
struct AudioAssetMetadata {
    std::string status;
    std::string producer;
    std::int32_t trackNumber = 0;
    std::string artist;
    std::string title;
    std::string album;
    std::string length;
    std::string filename;  // carried, not written
    std::string intro;
    std::string outro;
    std::string website;
    std::string copyrightOwner;
    std::string composer;
    std::int32_t discNumber = 0;
    std::string genre;
    std::string isrcCode;
    std::string lyrics;
    std::string publisher;
    std::string contributingArtists;
    std::string sampleRate;
    std::string songwriter;
    std::string lyricsRating;
    std::string publicity;
    std::string copyrightDate;
    std::string bitDepth;
    std::string bpm;
    std::string videoLink;
    bool mapl = false;
    std::int32_t maplMusic = 0;
    std::int32_t maplArtist = 0;
    std::int32_t maplProduction = 0;
    std::int32_t maplLyrics = 0;
    std::string gridNumber;
    std::string upc;
    std::string isShared;

    std::string BuildAudioMetadataXml() const;
};

// Music video (MetaTypeID 1642).
struct MusicVideoAssetMetadata {
    std::string status;
    std::string artist;
    std::string title;
    std::string album;
    std::string length;
    std::string albumReleaseYear;
    std::string distributor;
    std::string productionHouse;
    std::string director;
    std::string producer;
    std::string closeCaption;
    std::string composer;
    std::string genre;
    std::string isrcCode;
    std::string lyrics;
    std::string publisher;
    std::string songwriter;
    std::string filename;
    bool mapl = false;
    std::int32_t maplMusic = 0;
    std::int32_t maplArtist = 0;
    std::int32_t maplProduction = 0;
    std::int32_t maplLyrics = 0;
    std::string qualityControl;
    std::int32_t videoSDHD = 0;
    std::string productionCompany;
    std::string rightsSociety;
    std::string copyrightDate;
    std::string copyrightOwner;
    std::string cinematographer;
    std::string specialFX;
    std::string choreographer;
    std::string upc;
    std::string videoAspect;
    std::string audioConfig;
    std::int32_t artistType = 0;
    std::string frameRate;
    std::string version;
    std::string contributingArtists;
    std::string language;
    std::string artistNationality;
    std::string funding;
    std::string releaseYear;
    std::string gridNumber;
    std::int32_t scc = 0;
    std::string direction;
    std::string facilities;
    bool mtvUseAuthorization = false;
    bool mtvUseAuthorization2 = false;
    bool musicChoiceAutherization = false;
    std::string slate;
    std::string afd;
    std::int32_t submissionStatus = 0;
    std::string som;
    std::string eom;
    std::string duration;
    std::string sourceLoudness;
    std::string sourcePeak;
    std::string isShared;

    std::string BuildMusicVideoMetadataXml() const;
};

// Release image (MetaTypeID 2432). Written: status, artist, title, album,
// filename, isAlbumCover, caption, isShared.
struct ImageAssetMetadata {
    std::string status;
    std::string artist;
    std::string title;
    std::string album;
    std::string caption;
    std::string filename;
    std::string isAlbumCover;
    std::string isShared;

    std::string BuildImageMetadataXml() const;
};

// Release document (2431) and order document (14).
struct DocumentAssetMetadata {
    std::string status;
    std::string title;
    std::string filename;
    std::string isShared;

    std::string BuildDocumentMetadataXml() const;
};

// Order audio (MetaTypeID 15).
struct AdAudioAssetMetadata {
    std::string status;
    std::string brand;
    std::string title;
    std::string copyrightDate;
    std::string copyrightOwner;
    std::int32_t discNumber = 0;
    std::string filename;
    std::int32_t intro = 0;
    std::string isci;
    std::string length;
    std::string name;
    std::string orderNumber;
    std::string outro;
    std::string productionHouse;
    std::string sampleRate;
    std::int32_t trackNumber = 0;
    std::string website;
    std::string bitDepth;
    std::string isShared;

    std::string BuildAdAudioMetadataXml() const;
};

// Order video (MetaTypeID 16). Written in declaration order with jobNumber a
// second time after videoSDHD and the file name as "Filename".
struct AdVideoAssetMetadata {
    std::string status;
    std::string brand;
    std::string title;
    std::string closedCaption;
    std::string director;
    std::string distributor;
    std::string Filename;
    std::string frameRate;
    std::string isci;
    std::string language;
    std::string length;
    std::string jobNumber;
    std::string producer;
    std::string productionHouse;
    std::string type;
    std::string qualityControl;
    std::int32_t videoSDHD = 0;
    std::string audioConfig;
    std::string telecasterNumber;
    std::string som;
    std::string eom;
    std::string duration;
    std::string sourceLoudness;
    std::string sourcePeak;
    std::string scc;
    std::string slate;
    std::string afd;
    std::string isShared;

    std::string BuildAdVideoMetadataXml() const;
};

// Order image (MetaTypeID 13). The caption is carried, not written.
struct AdImageAssetMetadata {
    std::string status;
    std::string title;
    std::string caption;
    std::string filename;
    std::string isAlbumCover;
    std::string isShared;

    std::string BuildAdImageMetadataXml() const;
};

}  // namespace plenk
