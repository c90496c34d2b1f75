#pragma once
// One drive interface over libburn (writing, blank check, tray) and libcdio
// with cdio-paranoia (TOC, grabbing). A real drive and a cue/bin image drive
// implement it, so every job above runs the same on both.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plenk::platform {

inline constexpr int kCdSectorBytes = 2352;  // one audio frame: 1/75 s of 44.1 kHz 16-bit stereo
inline constexpr int kFramesPerSecond = 75;
inline constexpr int kMaxAudioTracks = 99;                   // the Red Book limit
inline constexpr std::int64_t kBlankCdrFreeBlocks = 359849;  // an empty 80-minute CD-R

// The ten media-format flags of a drive, in this order.
enum MediaFormat : int {
    ReadsDvdRam,
    ReadsDvdR,
    ReadsDvdRom,
    ReadsCdR,
    ReadsCdRw,
    WritesDvdRam,
    WritesDvdR,
    WritesCdR,
    WritesCdRw,
    WritesSimulated,
};

struct DriveIdentity {
    std::string vendor;
    std::string product;
    std::string revision;
    std::string device;  // /dev/sr0, or the cue path of an image drive
    std::array<bool, 10> mediaFormats{};
};

// What is in the drive, mapped by capability.
enum class DiscKind {
    NoDisc,      // tray empty or open
    WritableCd,  // CD-R or CD-RW (blank or written)
    OtherMedia,  // pressed CD, DVD, BD, or a disc the drive cannot write
};

struct DiscStatus {
    DiscKind kind = DiscKind::NoDisc;
    bool blank = false;
    std::int64_t freeBlocks = 0;  // writable 2048-byte blocks
};

struct TocEntry {
    int number = 0;  // position on the disc, from 1
    std::int32_t startLba = 0;
    std::int32_t endLba = 0;  // first sector after the track
    bool audio = false;
};

// One audio track of a burn: raw 44.1 kHz 16-bit stereo little-endian PCM,
// a whole number of sectors, with its CD-Text (empty texts are not written).
struct BurnTrack {
    std::string pcmPath;
    std::string performer;
    std::string title;
};

class AudioDiscJob;

// Sector chunks of a grab; false stops it.
using SectorSink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;
// done of total; may be called from the layer's own thread.
using DriveProgress = std::function<void(std::int64_t total, std::int64_t done)>;

class OpticalDrive {
public:
    virtual ~OpticalDrive() = default;
    virtual const DriveIdentity& Identity() const = 0;
    virtual bool IsImage() const = 0;

    // Current speeds in KB/s; 0 when the drive does not tell.
    virtual int ReadSpeed() = 0;
    virtual int WriteSpeed() = 0;
    virtual bool Eject(std::string& error) = 0;
    virtual bool Load(std::string& error) = 0;
    virtual bool ReadDiscStatus(DiscStatus& status, std::string& error) = 0;
    virtual bool ReadToc(std::vector<TocEntry>& toc, std::string& error) = 0;
    // Grabs one track (disc position from 1) through cdio-paranoia.
    virtual bool GrabTrack(int number, const SectorSink& sink, const std::atomic<bool>& cancel,
                           const DriveProgress& progress, std::string& error) = 0;
    // Writes the job Disc-At-Once with its CD-Text. A cancel ends it early
    // with false and `cancelled` set; nothing half-written is left.
    virtual bool WriteDiscAtOnce(const AudioDiscJob& job, const std::atomic<bool>& cancel,
                                 const DriveProgress& progress, bool& cancelled, std::string& error) = 0;
};

}  // namespace plenk::platform
