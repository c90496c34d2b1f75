/*
 * Turns the service's XML reply into a DownloadItem: what to fetch, where it is stored while it
 * arrives and where it ends up. ParseDownloadItemXml reads the release and the asset kind first,
 * because the destination folder and the reading of the fields depend on them, then builds the
 * temporary and final names from the fields read. Names from the reply are sanitized on their way
 * into paths, and the finished paths and sizes are checked at the end. A refusal is recorded in
 * path_error and the item is still returned, so callers must look at parsed and path_error before
 * using it.
 */
#include "download/delivery/DownloadItem.h"

#include "core/log/Log.h"
#include "core/settings/SettingKeys.h"
#include "core/util/NoFolderNote.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/PathSafety.h"
#include "core/util/Utility.h"
#include "platform/xml/XmlFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "DownloadItem";
// Taken off the 255 bytes allowed for a file name, this leaves 218 for the server's name in
// TemporaryPath.
constexpr size_t kGuidSuffix = 37;  // "_" and a GUID text

// The fallback stands in for a missing element only; an element that is present but empty gives an
// empty string. Unescaped and Integer choose their fallback the same way.
std::string Raw(const pugi::xml_node& context, const char* name, const std::string& fallback = {})
{
    pugi::xml_node node = context.child(name);
    return node ? platform::ElementText(node) : fallback;
}

std::string Unescaped(const pugi::xml_node& context, const char* name, const std::string& fallback = {})
{
    pugi::xml_node node = context.child(name);
    return node ? UnescapeXmlText(platform::ElementText(node)) : fallback;
}

int Integer(const pugi::xml_node& context, const char* name, int fallback = 0)
{
    pugi::xml_node node = context.child(name);
    return node ? ReadInteger(UnescapeXmlText(platform::ElementText(node))) : fallback;
}

// The size as written, fraction and exponent included, so that CheckSizes
// sees "1e30" or "NaN" rather than a number cut at its first non-digit.
double Size(const pugi::xml_node& context)
{
    pugi::xml_node node = context.child("FileSize");
    if (!node) return 0;
    // Text that does not start with a number reads as 0, the same as a missing element. "1e30"
    // keeps its full value here and is refused later by CheckSizes.
    return std::strtod(UnescapeXmlText(platform::ElementText(node)).c_str(), nullptr);
}

std::string Sanitized(std::string text)
{
    SanitizeFileName(text);
    return text;
}

// "<tmp>/<server file name>_<GUID>", the name kept to one safe component.
std::string TemporaryPath(const std::string& temporaryFolder, const std::string& serverFileName)
{
    // Sanitizing comes before measuring because it may change the length, and again after the cut
    // because the cut makes a new ending. A 230-byte name is cut to 218, and the suffix of 37
    // brings it to 255. The folder must already end in "/", and the GUID keeps two downloads of
    // the same server file apart.
    std::string name = SanitizePathComponent(serverFileName);
    if (name.size() > 255 - kGuidSuffix) name = SanitizePathComponent(name.substr(0, 255 - kGuidSuffix));
    while (name.size() > 255 - kGuidSuffix) name.pop_back();  // a cut extension kept it long
    return temporaryFolder + name + "_" + CreateGuidText();
}

// Names below 128 bytes pass unchanged. A longer one with keep at 125 becomes 128 bytes with the
// dots, and with 124 it becomes 127.
std::string Shortened(const std::string& name, size_t keep)
{
    return name.size() >= 128 ? name.substr(0, keep) + "..." : name;
}

std::string ReleaseFolderName(const DownloadItem& item)
{
    // The parts are sanitized one by one and the joined text once more, so the result is a single
    // folder name and the release's own text cannot add a level.
    return SanitizePathComponent(
        RemoveDotsAndCut(Sanitized(item.release_artist) + " - " + Sanitized(item.release_title)));
}

// Reads item.kind and the release fields, so those must be set before the call. Kinds other than
// video, images and documents included, go to the audio folder. createRelease tells the caller
// that the returned folder is a release's own and may have to be made.
std::string DestinationFolder(const DownloadItem& item, const AgentSettings& settings, bool& createRelease)
{
    createRelease = false;
    if (!item.has_release)
        return item.kind == kVideoItem ? settings.video_download_folder : settings.audio_download_folder;
    if (item.kind == kVideoItem) {
        createRelease = settings.video_download_folder_create_sub_folder != 0;
        return createRelease ? settings.video_download_folder + "/" + ReleaseFolderName(item)
                             : settings.video_download_folder;
    }
    createRelease = settings.audio_download_folder_create_sub_folder != 0;
    return createRelease ? settings.audio_download_folder + "/" + ReleaseFolderName(item)
                         : settings.audio_download_folder + "/";
}

void ReadHouseIds(const pugi::xml_node& asset, DownloadItem& item)
{
    item.house_id_count = 0;
    pugi::xml_node list = asset.child("HOUSEIDS");
    // A reply with a second HOUSEIDS list is ambiguous, so neither is read and the count stays 0.
    if (!list || list.next_sibling("HOUSEIDS")) return;
    // The count doubles as the next free index, so the limit has to be tested before the entry is
    // stored.
    for (pugi::xml_node id = list.child("HOUSEID"); id; id = id.next_sibling("HOUSEID")) {
        // The record holds twenty; later entries are not kept.
        if (item.house_id_count == DownloadItem::kMaxHouseIds) break;
        item.house_ids[item.house_id_count++] = platform::ElementText(id);
    }
}

// item.kind must be set already, since it decides how ExtensionOf treats a ".plenk" name. Without
// a PlenkUrl the server name and extension keep their earlier values.
void ReadUrl(const pugi::xml_node& asset, DownloadItem& item)
{
    if (!asset.child("PlenkUrl")) return;
    item.PlenkUrl = Unescaped(asset, "PlenkUrl");
    item.server_file_name = ServerFileNameOf(item.PlenkUrl);
    item.extension = ExtensionOf(item.server_file_name, item.kind == kAudioItem || item.kind == kVideoItem);
}

// Runs after ReadAudioOrVideo, because the caption takes its display and file names from the
// video's title rather than from its own. Without an SCC element the item keeps has_caption at 0.
void ReadCaption(const pugi::xml_node& asset, DownloadItem& item, const std::string& temporaryFolder)
{
    pugi::xml_node scc = asset.child("SCC");
    if (!scc) return;
    CaptionItem& caption = item.caption;
    caption.kind = kDocumentItem;
    caption.has_caption = 1;
    caption.Title = Unescaped(scc, "Title", "Unknown");
    caption.MediaValueID = Integer(scc, "MediaValueID");
    caption.MediaID = Integer(scc, "MediaID");
    caption.MetaTypeID = Integer(scc, "MetaTypeID");
    caption.CRCCheck = Unescaped(scc, "CRCCheck");
    caption.IsOnline = Unescaped(scc, "IsOnline");
    caption.FileSize = Size(scc);
    if (scc.child("PlenkUrl")) {
        caption.PlenkUrl = Unescaped(scc, "PlenkUrl");
        caption.server_file_name = ServerFileNameOf(caption.PlenkUrl);
        caption.extension = ".scc";
    }
    caption.temporary_path = TemporaryPath(temporaryFolder, caption.server_file_name);
    caption.display_name = RemoveDotsAndCut(item.Title);
    // Built before the display name is shortened, so the "..." meant for the screen does not get
    // into the name on disk.
    caption.file_name = SanitizePathComponent(caption.display_name + caption.extension);
    caption.display_name = Shortened(caption.display_name, 125);
}

// The ids and checks every kind of asset carries.
void ReadIdentity(const pugi::xml_node& asset, DownloadItem& item)
{
    item.MediaValueID = Integer(asset, "MediaValueID");
    item.MediaID = Integer(asset, "MediaID");
    item.MetaTypeID = Integer(asset, "MetaTypeID");
    item.CRCCheck = Unescaped(asset, "CRCCheck");
    item.IsOnline = Unescaped(asset, "IsOnline");
}

void ReadAudioOrVideo(const pugi::xml_node& asset, DownloadItem& item, const AgentSettings& settings)
{
    bool audio = item.kind == kAudioItem;
    if (audio) item.Composer = Unescaped(asset, "Composer", "Unknown");
    item.ManagerDownloadHost = Raw(asset, "ManagerDownloadHost");
    item.ManagerDownloadPort = Raw(asset, "ManagerDownloadPort");
    item.Title = Unescaped(asset, "Title", "Unknown");
    // Brand is consulted just when there is no Artist element at all. An Artist that is present
    // but empty stays empty and is left out by BuildName.
    item.Artist = asset.child("Artist") ? Unescaped(asset, "Artist") : Unescaped(asset, "Brand", "Unknown");
    // Only a video under the advertising setting takes its length from Duration; audio reads
    // Length whatever that setting says.
    item.Length = Unescaped(asset, !audio && settings.is_advertising ? "Duration" : "Length");
    item.Genre = Unescaped(asset, "Genre");
    item.TrackNumber = Unescaped(asset, "TrackNumber");
    item.DiscNumber = Unescaped(asset, "DiscNumber");
    item.Album = Unescaped(asset, "Album", "Unknown");
    item.SongWriter = Unescaped(asset, "SongWriter", "Unknown");
    item.DevoVovarUrl = Unescaped(asset, "DevoVovarUrl");
    ReadUrl(asset, item);
    item.FileSize = Size(asset);
    ReadIdentity(asset, item);
    item.Format = asset.child("Format") ? ReadInteger(Raw(asset, "Format")) : 5;
    // The default depends on the kind: 1 for audio, 2 for video.
    item.DownloadFormatID = Integer(asset, "DownloadFormatID", audio ? 1 : 2);
    item.ADID = Unescaped(asset, "ADID");
    item.Advertiser = Unescaped(asset, "Advertiser");
    item.Client = Unescaped(asset, "Client");
    item.PrimaryGfx = Unescaped(asset, "PrimaryGfx");
    item.CopyrightOwner = Unescaped(asset, "CopyrightOwner");
    item.CopyrightDate = Unescaped(asset, "CopyrightDate");
    item.ISRC = Unescaped(asset, "ISRC");
    item.HouseID = Unescaped(asset, "HouseID");
    ReadHouseIds(asset, item);
}

void ReadImageOrDocument(const pugi::xml_node& asset, DownloadItem& item)
{
    item.ManagerDownloadHost = Raw(asset, "ManagerDownloadHost");
    item.ManagerDownloadPort = Raw(asset, "ManagerDownloadPort");
    item.Title = Unescaped(asset, "Title", "Unknown");
    ReadIdentity(asset, item);
    item.FileSize = Size(asset);
    // Chosen by presence, not content: an empty Length element still wins over a filled Duration.
    item.Length = asset.child("Length") ? Unescaped(asset, "Length") : Unescaped(asset, "Duration");
    item.HouseID = Unescaped(asset, "HouseID");
    item.DevoVovarUrl = Unescaped(asset, "DevoVovarUrl");
    // For these kinds ExtensionOf gets false, so a ".plenk" ending stays part of the extension.
    ReadUrl(asset, item);
}

// Why `what`, at `path`, is refused for `folder`; empty when it lies inside.
// A path that cannot be followed (a link loop, a folder that cannot be
// searched) lies nowhere: what stands in its way is named instead.
std::string PlaceRefusal(const std::string& what, const std::string& path, const std::string& folder)
{
    std::error_code unresolved;
    if (IsPathInside(folder, path, unresolved)) return {};
    // Without an error the path was resolved and really lies elsewhere. With one nothing is known
    // about its place, so the text below names the obstacle instead.
    if (!unresolved) return what + " is outside " + folder;
    std::string inTheWay = NoFolderNote(FolderOfPath(path));
    // Its folders are reachable: the path's own last part is in the way.
    if (inTheWay.empty()) inTheWay = " (" + path + " cannot be reached: " + UnreachableText(unresolved.value()) + ")";
    return what + " is out of reach" + inTheWay;
}

// Every path of the item must stay inside the folder it is meant for.
void CheckPaths(DownloadItem& item, const std::string& downloadFolder, const std::string& temporaryFolder)
{
    // Audio and video have a full destination_path. For images and documents destination_folder
    // already ends in the item's own name, so it is the path to check.
    std::string destination = item.kind <= kVideoItem ? item.destination_path : item.destination_folder;
    item.path_error = PlaceRefusal("destination " + destination, destination, downloadFolder);
    // Each later check runs only while path_error is empty; otherwise an accepted path would wipe
    // out the refusal before it.
    if (item.path_error.empty())
        item.path_error = PlaceRefusal("temporary file " + item.temporary_path, item.temporary_path, temporaryFolder);
    if (item.path_error.empty() && item.caption.has_caption)
        item.path_error = PlaceRefusal("caption temporary file", item.caption.temporary_path, temporaryFolder);
}

// The announced sizes are byte counts: whole, not negative, within 64 bits.
// Anything else would be cast out of range and let a route take any length.
void CheckSizes(DownloadItem& item)
{
    auto byteCount = [](double size) {
        // The limit is 2^63, which a double holds exactly, while the largest signed 64-bit value
        // would be rounded up to it. The strict comparison therefore keeps later casts to int64_t
        // in range. "NaN" fails the first test, -1 the second, 10.5 the third and 1e30 the last.
        return std::isfinite(size) && size >= 0 && size == std::floor(size) && size < 9223372036854775808.0;
    };
    if (!byteCount(item.FileSize))
        item.path_error = "file size " + std::to_string(item.FileSize) + " is not a byte count";
    else if (item.caption.has_caption && !byteCount(item.caption.FileSize))
        item.path_error = "caption file size " + std::to_string(item.caption.FileSize) + " is not a byte count";
}

// The parts of the five naming codes joined by " - ", without the extension.
std::string BuildName(const DownloadItem& item, const int (&codes)[5], const std::string& houseId)
{
    // A disc or track number of "0" means none and is dropped like an empty one, but "00" would be
    // kept.
    auto numberPart = [](const std::string& number) {
        return number.empty() || number == "0" ? std::string() : number;
    };
    std::string name;
    // Each part that is not empty adds its separator in front. Disc "1", no track, artist "Ann"
    // and title "Sun" give " - 1 - Ann - Sun", and the trim below leaves "1 - Ann - Sun".
    for (int code : codes) {
        std::string part;
        switch (code) {
            case 0:
                part = numberPart(item.DiscNumber);
                break;
            case 1:
                part = numberPart(item.TrackNumber);
                break;
            case 2:
                part = Sanitized(item.Artist);
                break;
            case 3:
                part = Sanitized(item.Title);
                break;
            case 4:
                part = Sanitized(item.Album);
                break;
            case 6:
                part = item.ADID;
                break;
            // Gives the same text as code 2, so a setting that uses both repeats the artist.
            case 7:
                part = Sanitized(item.Artist);
                break;
            case 8:
                part = Sanitized(item.Advertiser);
                break;
            case 9:
                part = Sanitized(item.Client);
                break;
            case 10:
                // Already sanitized and chosen by MakeItemDisplayName, which may have taken it
                // from the HOUSEIDS list.
                part = houseId;
                break;
            case 11:
                part = Sanitized(item.Length);
                break;
            // Codes without a case, such as the 5 that ends the fallback list, add nothing.
            default:
                break;
        }
        if (!part.empty()) name += " - " + part;
    }
    // Spaces and hyphens go from both ends whatever their source, so a title ending in "-" loses
    // it when it comes last.
    auto trimmable = [](char c) { return c == ' ' || c == '-'; };
    size_t begin = 0, end = name.size();
    while (begin < end && trimmable(name[begin])) ++begin;
    while (end > begin && trimmable(name[end - 1])) --end;
    return name.substr(begin, end - begin);
}

}  // namespace

// Takes the text between the last "/" and the last "?", so a URL without a query has no file name
// here. In "/v/clip.mpg?x=7" the slash is at 2 and the query at 11, which gives the 8 characters
// "clip.mpg". A slash inside the query puts the start behind the "?" and also gives an empty name.
std::string ServerFileNameOf(const std::string& url)
{
    auto slash = url.rfind('/');
    auto query = url.rfind('?');
    if (query == std::string::npos) return {};
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return query > start ? url.substr(start, query - start) : std::string();
}

std::string ExtensionOf(const std::string& serverFileName, bool encryptedRule)
{
    auto firstDot = serverFileName.find('.');
    auto plenk = serverFileName.find(".plenk");
    // For an encrypted delivery the extension is what lies between the first and the last dot:
    // "clip.mpg.plenk" has them at 4 and 8 and gives ".mpg". "clip.plenk" has a single dot and
    // gives an empty extension. Without this rule everything from the first dot on is kept, as in
    // ".tar.gz".
    if (encryptedRule && plenk != std::string::npos && plenk > 0) {
        auto lastDot = serverFileName.rfind('.');
        return firstDot == lastDot ? std::string() : serverFileName.substr(firstDot, lastDot - firstDot);
    }
    return firstDot == std::string::npos ? serverFileName : serverFileName.substr(firstDot);
}

std::string MakeItemDisplayName(const DownloadItem& item, const AgentSettings& settings)
{
    std::string houseId = Sanitized(item.HouseID);
    // The first entry of the list stands in when HouseID is empty or nothing of it is left after
    // sanitizing.
    if (houseId.empty() && item.house_id_count > 0 && !item.house_ids[0].empty())
        houseId = Sanitized(item.house_ids[0]);

    const int codes[5] = {settings.download_advanced_set_1, settings.download_advanced_set_2,
                          settings.download_advanced_set_3, settings.download_advanced_set_4,
                          settings.download_advanced_set_5};
    const int fallback[5] = {0, 1, 2, 3, 5};
    // Code 0 is the disc number, so five zeros taken literally would repeat it five times. They
    // are treated as "nothing chosen" and replaced by disc, track, artist and title.
    bool allZero = std::all_of(std::begin(codes), std::end(codes), [](int code) { return code == 0; });
    std::string name = BuildName(item, allZero ? fallback : codes, houseId);
    // A delivery whose chosen parts are all empty still gets a name of its own.
    if (name.empty()) name = BuildName(item, fallback, houseId);
    if (name.empty()) name = "Unknown";
    // The extension is added after the trimming and does not count as a part, so a name made of
    // nothing else still becomes "Unknown" plus the extension.
    return name + item.extension;
}

// Does not return null. A reply that cannot be loaded gives an item without parsed set to 1, and
// one without a known asset gives a parsed item whose paths were not filled in.
std::unique_ptr<DownloadItem> ParseDownloadItemXml(const std::string& reply, const AgentSettings& settings)
{
    auto item = std::make_unique<DownloadItem>();
    platform::XmlFile document;
    if (!document.LoadText(reply)) return item;
    item->parsed = 1;
    item->delivery_reply = reply;
    item->caption.has_caption = 0;

    pugi::xml_node root = document.doc().document_element();
    // Stays at -1 when the reply has no release or the release has no ReleaseID element.
    item->ReleaseID = -1;
    if (pugi::xml_node release = root.child("Release")) {
        item->has_release = 1;
        item->release_artist = Unescaped(release, "Artist", "Unknown");
        item->release_title = Unescaped(release, "Title", "Unknown");
        if (release.child("ReleaseID")) item->ReleaseID = Integer(release, "ReleaseID");
    }

    pugi::xml_node asset;
    const char* kinds[] = {"Audio", "Video", "Image", "Document"};
    // The index is stored as the item's kind, so the order of the names must match the kind
    // constants. The first name present wins: a reply with both Audio and Video is read as audio.
    for (int kind = 0; kind < 4 && !asset; ++kind) {
        asset = root.child(kinds[kind]);
        if (asset) item->kind = kind;
    }

    bool createRelease = false;
    std::string folder = DestinationFolder(*item, settings, createRelease);
    // One level, and only inside the download folder; an existing folder is fine.
    const std::string& downloadFolder =
        item->kind == kVideoItem ? settings.video_download_folder : settings.audio_download_folder;
    // The place is checked before mkdir, so a release name cannot cause a folder to be made
    // elsewhere. The result of mkdir is not looked at, and a folder that could not be made does
    // not stop the parsing.
    if (createRelease && !downloadFolder.empty() && IsPathInside(downloadFolder, folder)) mkdir(folder.c_str(), 0755);
    if (!asset) return item;

    // TemporaryPath joins without a separator, so the closing slash is needed.
    std::string temporaryFolder = settings.home_folder + "/data/tmp/";
    item->destination_folder = folder + "/";
    if (item->kind <= kVideoItem) {
        ReadAudioOrVideo(asset, *item, settings);
        // Needs server_file_name, which ReadAudioOrVideo has just set through ReadUrl.
        item->temporary_path = TemporaryPath(temporaryFolder, item->server_file_name);
        item->display_name = Shortened(RemoveDotsAndCut(item->Artist + " - " + item->Title), 124);
        item->file_name = SanitizePathComponent(MakeItemDisplayName(*item, settings));
        item->destination_path = item->destination_folder + item->file_name;
        if (item->kind == kVideoItem) ReadCaption(asset, *item, temporaryFolder);
    } else {
        ReadImageOrDocument(asset, *item);
        item->temporary_path = TemporaryPath(temporaryFolder, item->server_file_name);
        item->display_name = RemoveDotsAndCut(item->Title);
        // Here destination_folder grows into the full path of the item: "/dl/" with the title
        // "Cover" and ".jpg" becomes "/dl/Cover.jpg". It uses the display name before the
        // shortening on the next line.
        item->destination_folder += SanitizePathComponent(item->display_name + item->extension);
        item->display_name = Shortened(item->display_name, 125);
    }
    CheckPaths(*item, item->kind == kVideoItem ? settings.video_download_folder : settings.audio_download_folder,
               temporaryFolder);
    // CheckSizes writes to the same path_error, so it runs only when the paths passed and the
    // first refusal is the one that gets logged.
    if (item->path_error.empty()) CheckSizes(*item);
    if (!item->path_error.empty())
        WriteLogError("CDLGDOWNLOAD: Refusing delivery " + std::to_string(item->MediaID) + ": " + item->path_error,
                      PLENK_LOCATION(kUnit));
    return item;
}

}  // namespace plenk
