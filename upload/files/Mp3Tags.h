#pragma once
#include <string>

namespace plenk {

// The ID3 frames an MP3 row takes, read through TagLib (UTF-8 texts).
struct Mp3Tags {
    std::string artist;       // TPE1, else TPE2, else TOPE, else "Unknown"
    std::string title;        // TIT2, else the file name
    std::string album;        // TALB, else empty
    std::string trackNumber;  // TRCK with a "0" before a leading number below 10; "Unknown" without
    std::string composer;     // TCOM
    std::string lyricist;     // TEXT
    std::string publisher;    // TPUB
    std::string isrc;         // TSRC
    std::string year;         // TYER (TDRC where the tag is version 2.4)
    std::string genre;        // TCON by GenreName
};

// An unreadable file or one without a tag gives the fall-backs.
Mp3Tags ReadMp3Tags(const std::string& path, const std::string& fileName);

// A TCON text as a genre: "(n)" or "n" with n in 0 to 147 is that entry of
// the ID3v1 list with its extensions, another number gives the empty text,
// any other text stays as it is.
std::string GenreName(const std::string& tcon);

// "07/12" for "7/12": a "0" before a leading number below 10.
std::string TrackNumberText(const std::string& trck);

}  // namespace plenk
