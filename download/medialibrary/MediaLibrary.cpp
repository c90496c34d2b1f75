/*
 * Appends a track to an M3U playlist file, copying the audio into the library first when asked.
 * AddTrack checks the source, settles which path to list, and then, under one process-wide lock,
 * finds the playlist, reads it, adds the entry and replaces the file as a whole. The copy comes
 * before the lock and the listing after it, so a listing that fails has to remove the copy again.
 * Playlist names pass through one cleaning step, which keeps a playlist's file and its copy folder
 * named alike.
 */
#include "download/medialibrary/MediaLibrary.h"

#include "core/log/Log.h"
#include "platform/process/UserHome.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/PathSafety.h"
#include "core/util/UniqueFileName.h"
#include "core/util/Utility.h"
#include "core/util/WriterLeftovers.h"
#include "download/delivery/DeliveryXml.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/PathNames.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "MediaLibrary";
constexpr const char* kPlaylistExtension = ".m3u8";

// Playlists are rewritten whole; one writer at a time.
std::mutex& PlaylistLock()
{
    // Shared by every MediaLibrary object of this process, whatever its folder; it does not hold
    // off other processes.
    static std::mutex lock;
    return lock;
}

// A field on one playlist line: line breaks become blanks.
std::string OneLine(std::string text)
{
    // A break left inside a tag would start a new playlist line, which players would take for a
    // path.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Names that clean to nothing all share the playlist "PLENK".
std::string PlaylistName(const std::string& name)
{
    std::string safe = SanitizePathComponent(OneLine(name));
    return safe.empty() ? "PLENK" : safe;
}

// The path stands alone on the last line, which is the form AddTrack searches for. With 215
// seconds, artist A and name B the entry opens "#EXTINF:215,A - B".
std::string Entry(const std::string& path, const MediaLibraryTrack& track)
{
    std::string entry =
        "#EXTINF:" + std::to_string(track.seconds) + "," + OneLine(track.artist) + " - " + OneLine(track.name) + "\n";
    if (!track.album.empty()) entry += "#EXTALB:" + OneLine(track.album) + "\n";
    if (!track.genre.empty()) entry += "#EXTGENRE:" + OneLine(track.genre) + "\n";
    entry += "#PLENK-TRACK:" + std::to_string(track.trackNumber) + "\n";
    entry += "#PLENK-DISC:" + std::to_string(track.discNumber) + "\n";
    return entry + path + "\n";
}

}  // namespace

int MediaLibraryNumber(const std::string& text)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "7/12" stops at the slash and gives 0, as do empty text and
    // 100000. The upper bound also keeps the cast to int exact.
    return end && end != text.c_str() && *end == '\0' && value >= 0 && value <= 99999 ? static_cast<int>(value) : 0;
}

MediaLibrary::MediaLibrary(std::string folder) : m_folder(std::move(folder))
{
    while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
}

std::string MediaLibrary::DefaultFolder()
{
    return platform::UserHomeFolder() + "/Music/PLENK";
}

std::string MediaLibrary::PlaylistPath(const std::string& playlistName) const
{
    std::string name = PlaylistName(playlistName);
    std::string found;
    std::error_code ec;
    // With `ec` given, a folder that cannot be opened yields no entries, so the new name is
    // returned.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
        const auto& path = entry.path();
        if (path.extension() != kPlaylistExtension) continue;
        if (strcasecmp(path.stem().c_str(), name.c_str()) == 0) found = path.string();  // the last match wins
    }
    return found.empty() ? m_folder + "/" + name + kPlaylistExtension : found;
}

std::string MediaLibrary::OwnCopyPath(const std::string& filePath, const std::string& playlistName) const
{
    return MakeUniqueFileName(m_folder + "/" + PlaylistName(playlistName) + "/" + platform::NameAfterLastSlash(filePath),
                              false);
}

MediaLibrary::Result MediaLibrary::AddTrack(const std::string& filePath, const MediaLibraryTrack& track,
                                            const std::string& playlistName, bool keepOwnCopy, std::string& listedPath,
                                            const std::string& chosenPath)
{
    listedPath.clear();
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    // A line break in the path would split it over two playlist lines, so such a file is refused
    // before anything is copied.
    if (filePath.find_first_of("\r\n") != std::string::npos || access(filePath.c_str(), R_OK) != 0) {
        WriteLogError("MediaLibrary: cannot list " + filePath, PLENK_LOCATION(kUnit));
        return kImportFailed;
    }
    std::string path = filePath;
    if (keepOwnCopy) {
        path = chosenPath.empty() ? OwnCopyPath(filePath, playlistName) : chosenPath;
        std::filesystem::create_directories(FolderOfPath(path), ec);
        if (!CopyFileWhole(filePath, path)) {  // never a partial copy in the library
            WriteLogError("MediaLibrary: cannot copy " + filePath + " into " + m_folder, PLENK_LOCATION(kUnit));
            return kImportFailed;
        }
    }

    // Held from the lookup to the write: two imports reading the same old text would otherwise
    // each write it back without the other's entry.
    std::lock_guard lock(PlaylistLock());
    std::string playlist = PlaylistPath(playlistName), text, error;
    // A rewrite of the list that a kill cut short left its temporary file beside it.
    platform::RemoveStaleTempFiles(playlist, LogTempRemovals("MediaLibrary: ", kUnit));
    // Only a list that is not there starts afresh: one that cannot be read
    // (a FIFO, no permission) is not replaced, its entries lost.
    struct stat st {};
    const auto unlisted = [&](const std::string& why) {
        WriteLogError("MediaLibrary: " + why, PLENK_LOCATION(kUnit));
        if (path != filePath) unlink(path.c_str());  // our own copy, listed nowhere
        return kImportFailed;
    };
    // lstat looks at the name itself, so a dangling link counts as a list that is there.
    if (lstat(playlist.c_str(), &st) == 0 && !platform::ReadWholeFile(playlist, text, &error))
        return unlisted("cannot read " + playlist + ": " + error);
    if (text.empty()) text = "#EXTM3U\n#PLAYLIST:" + OneLine(playlistName) + "\n";
    else if (text.rfind("#EXTM3U", 0) != 0)
        text = "#EXTM3U\n" + text;  // a plain list keeps its entries
    // Without this the new "#EXTINF" would run on from the last path.
    if (!text.empty() && text.back() != '\n') text += '\n';
    // The breaks on both sides make this match a whole line, so "/m/a.mp3" is not found in
    // "/m/a.mp3.bak". Without `chosenPath` a file added twice is listed twice.
    if (!chosenPath.empty() && text.find("\n" + path + "\n") != std::string::npos) {
        listedPath = path;  // listed by the import that was cut short
        return kImported;
    }
    text += Entry(path, track);
    if (!platform::WriteFileAtomically(playlist, text, &error)) return unlisted("cannot write " + playlist + ": " + error);
    // Set only once the playlist is written, since the caller may then remove its own file.
    listedPath = path;
    return kImported;
}

}  // namespace plenk
