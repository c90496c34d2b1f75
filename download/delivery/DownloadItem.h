#pragma once
#include "core/settings/AgentSettings.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace plenk {

enum DownloadItemKind { kAudioItem = 0, kVideoItem = 1, kImageItem = 2, kDocumentItem = 3 };

// A video item's `Format`: 0 and 2 are standard definition, 1 and 3 high
// definition; any other value is neither.
inline bool IsSd(int format) { return format == 0 || format == 2; }
inline bool IsHd(int format) { return format == 1 || format == 3; }

// The closed-caption file that goes with a video.
struct CaptionItem {
    std::int8_t has_caption = 0;
    std::string Title;
    std::string IsOnline;
    std::string CRCCheck;
    std::string PlenkUrl;
    std::string server_file_name;
    std::string extension;
    std::string temporary_path;
    std::string file_name;
    std::string display_name;
    int MediaValueID = 0;
    int MediaID = 0;
    int MetaTypeID = 0;
    int kind = 0;
    double FileSize = 0;
};

// What identifies the file a note names: its size, inode and modification
// time (nanoseconds) once its step wrote it. Every write sets the
// modification time; a rename, a mode or a link does not, so the program's
// own renames and modes keep a file its own while a user's edit in place
// (same inode and size) does not. A record of an older version noted none
// (size -1), or no modification time (-1): neither proves a file.
struct NotedIdentity {
    std::int64_t size = -1;
    std::uint64_t inode = 0;
    std::int64_t modified = -1;
};

// The bytes a file call is to leave on its target, noted before the call:
// a copy or a rewrite leaves a new file (another inode) that only its bytes
// tell as the step's own.
struct NotedBytes {
    std::int64_t size = -1;
    std::string md5;  // lower-case hex
};

// The paths an earlier run of a delivery noted in its record: the file it
// placed, the delivery XML it wrote, and each copy or move after the
// placement by step name (its target chosen, or once done the path it left;
// empty: none). A record is a file the user may have changed: only
// HandedCopies hands a path out, once it lies in its step's folder and is
// still the file noted.
class HandedNotes {
public:
    bool Begun(const std::string& step) const { return m_steps.count(step) != 0; }
    bool Finished(const std::string& step) const
    {
        auto found = m_steps.find(step);
        return found != m_steps.end() && found->second.done;
    }

private:
    friend class HandedCopies;
    friend struct HandedRecordNotes;
    struct Note {
        std::string path;
        bool done = false;
        NotedIdentity identity;
        NotedBytes bytes;  // what the call noted with it leaves on `path`
    };
    Note m_placed;
    Note m_xml;
    std::map<std::string, Note> m_steps;
};

// One delivered file: where it comes from, where it lands, what it is.
struct DownloadItem {
    static constexpr int kMaxHouseIds = 20;

    std::int8_t parsed = 0;
    std::int8_t has_release = 0;
    int ReleaseID = 0;
    int DownloadFormatID = 0;
    int Format = 0;
    int house_id_count = 0;
    int kind = 0;
    int MediaID = 0;
    int MediaValueID = 0;
    int MetaTypeID = 0;
    int state = 0;
    std::string destination_path;
    std::string destination_folder;
    std::string file_name;
    std::string temporary_path;
    std::string DevoVovarUrl;
    std::string PlenkUrl;
    std::string extension;
    std::string display_name;
    std::string Title;
    std::string Artist;
    std::string Length;
    std::string server_file_name;
    std::string Genre;
    std::string TrackNumber;
    std::string DiscNumber;
    std::string Album;
    std::string SongWriter;
    std::string Composer;
    std::string CRCCheck;
    std::string IsOnline;
    std::string ADID;
    std::string Advertiser;
    std::string Client;
    std::string PrimaryGfx;
    std::string CopyrightOwner;
    std::string CopyrightDate;
    std::string ISRC;
    std::string HouseID;
    std::array<std::string, kMaxHouseIds> house_ids;
    std::string ManagerDownloadHost;
    std::string ManagerDownloadPort;
    double FileSize = 0;
    CaptionItem caption;

    // Release values of the reply (folder name of the release).
    std::string release_artist;
    std::string release_title;

    // The reply the item was read from, so that a processing that a killed
    // run left unfinished can read it again.
    std::string delivery_reply;

    // Why the transfer refused it before any byte (a full disk), shown on its row.
    std::string refusal;

    // How far an earlier run that was killed got with this delivery (a
    // `HandedStep`, 0 while it never reached its place); processing goes on
    // from there. The paths it noted are read through HandedCopies only.
    int handed_step = 0;
    HandedNotes handed_notes;

    // The temporary file's MD5 as the transfer wrote it (lower-case hex), so
    // the processing need not read the file again; empty when not known.
    std::string received_md5;

    // Empty when every path above stays inside its folder and the sizes are
    // byte counts; otherwise why not. Such an item must not be transferred
    // or written anywhere.
    std::string path_error;
};

// Builds the record of one delivery from the download-asset reply. Never null;
// `parsed` is 0 when the reply is not a well-formed document. May create the
// release's folder below the download folder.
std::unique_ptr<DownloadItem> ParseDownloadItemXml(const std::string& reply, const AgentSettings& settings);

// The destination file name of an audio or video item, from the five naming
// codes of the settings, with the item's extension.
std::string MakeItemDisplayName(const DownloadItem& item, const AgentSettings& settings);

// The file name part of a delivery URL (after the last "/", before the last
// "?"; empty without "?") and its extension by the ".plenk" rule.
std::string ServerFileNameOf(const std::string& url);
std::string ExtensionOf(const std::string& serverFileName, bool encryptedRule);

}  // namespace plenk
