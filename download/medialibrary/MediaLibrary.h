#pragma once
#include <cstdint>
#include <string>

namespace plenk {

// The descriptive fields a library entry carries.
struct MediaLibraryTrack {
    std::string name;
    std::string artist;
    std::string album;
    std::string genre;
    int trackNumber = 0;
    int discNumber = 0;
    std::int64_t seconds = -1;  // -1: unknown
};

// A track or disc number text as a number: "07" is 7, anything else 0.
int MediaLibraryNumber(const std::string& text);

// The media library: one extended M3U playlist (UTF-8, ".m3u8") per playlist
// name in one folder; names that differ only in letter case are the same
// playlist. The library lists files where they are, or, when asked to keep a
// copy of its own, copies the file below its folder first and lists the copy.
// It never deletes a file it did not copy.
class MediaLibrary final {
public:
    explicit MediaLibrary(std::string folder);

    // ~/Music/PLENK.
    static std::string DefaultFolder();

    enum Result { kImported = 1, kImportFailed = 2 };

    // Adds the file to the playlist (made when missing). `listedPath` gets
    // the path the playlist holds: the file itself, or the library's own copy
    // when `keepOwnCopy` is set (the caller may then remove its file).
    // `chosenPath`, when given, is the path the caller chose to list before
    // an import that may have been cut short: the file itself, or the copy's
    // name (a copy there is replaced, never joined by a second); when the
    // playlist lists it already, it is not listed again.
    Result AddTrack(const std::string& filePath, const MediaLibraryTrack& track, const std::string& playlistName,
                    bool keepOwnCopy, std::string& listedPath, const std::string& chosenPath = {});

    // A free name for the library's own copy of the file in the playlist's folder.
    std::string OwnCopyPath(const std::string& filePath, const std::string& playlistName) const;

    // The playlist file of a name: an existing one of any letter case, else a new name.
    std::string PlaylistPath(const std::string& playlistName) const;

    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
};

}  // namespace plenk
