#pragma once
// The tracks chosen in "Add From CD", handed to the rip window and back to
// the callers: one entry per listed row (at most 99 audio tracks of a disc).
#include <array>
#include <cstdint>
#include <string>

namespace plenk {

inline constexpr int kCdSelectionRows = 100;
inline constexpr int kCdListedRowsMax = 99;

template <class T>
using CdRows = std::array<T, kCdSelectionRows>;

struct CdTrackSelection {
    int trackCount = 0;  // rows listed
    int driveIndex = 0;  // row of the client's drive table
    CdRows<std::uint8_t> ripped{};
    CdRows<std::uint8_t> selected{};
    CdRows<std::string> sourcePath;     // <device>/Track01.cda
    CdRows<std::string> targetFolder;   // <home>/data/tmp/upload/
    CdRows<std::string> fileId;         // a GUID text
    CdRows<std::string> fileExtension;  // ".wav"
    CdRows<std::string> title;
    CdRows<std::string> artist;
    CdRows<std::string> discTitle;
    std::array<CdRows<std::string>, 4> spareTextsA;
    CdRows<std::string> genre;
    CdRows<std::string> length;  // MM:SS
    CdRows<std::int32_t> spareNumber{};
    CdRows<std::int32_t> trackNumber{};   // the track's number on the disc
    CdRows<std::int32_t> discPosition{};  // where the rip reads it (from 1)
    std::array<CdRows<std::string>, 11> spareTextsB;
    CdRows<std::string> displayTitle;
    CdRows<std::string> fileFormat;    // "WAV" after a rip
    CdRows<std::string> fileSizeText;  // "%d KB" after a rip
    CdRows<std::string> origin;        // "CD" after a rip
    CdRows<std::string> ripPath;       // the WAV after a rip
};

// The looked-up disc artist and title of the last disc read: empty unless a
// lookup chose a match. Process-wide, read by the upload windows after a rip.
struct CdDiscInfo {
    std::string artist;
    std::string title;
};
CdDiscInfo LastCdDiscInfo();
void SetLastCdDiscInfo(const CdDiscInfo& info);

// The name a ripped track goes by: its title, else "TrackNN" (NN its row from 1).
std::string CdTrackDisplayTitle(const std::string& title, int row);

// a or "Unknown", " - ", b or "Unknown".
std::string FormatTrackLabel(const std::string& a, const std::string& b);

}  // namespace plenk
