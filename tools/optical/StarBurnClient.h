#pragma once
// The one object through which the media tools reach optical drives: list
// them, check for a blank disc, eject, burn audio Disc-At-Once with CD-Text,
// read a disc's audio tracks and rip one into a WAV file. Each job starts the
// drive libraries, opens its drive, and stops them again before it returns.
#include "platform/optical/OpticalDrive.h"
#include "platform/optical/OpticalLibrary.h"
#include "tools/optical/DiscTrackRows.h"
#include "tools/optical/DriveMessages.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace plenk {

struct CdDriveEntry {
    std::string vendor;
    std::string product;
    std::string revision;
    std::string deviceName;
    std::array<bool, 10> mediaFormats{};
};

struct BurnTrackRow {
    std::string artist;
    std::string title;
    std::string path;
};

enum CheckBlankDiscResult : int { CheckAgain = 0, BlankDiscPresent = 1, DriveError = 2, UserCancelled = 3 };

struct StarBurnClientFolders {
    std::string tmpFolder;           // <home>/data/tmp: converted burn sources
    std::string audioLibraryFolder;  // where libQelAudioLib.so, its plug-ins and the optical modules are
};

class StarBurnClient final {
public:
    StarBurnClient(DriveMessages& messages, StarBurnClientFolders folders);
    ~StarBurnClient();
    StarBurnClient(const StarBurnClient&) = delete;
    StarBurnClient& operator=(const StarBurnClient&) = delete;

    // Callers may start the libraries before ListDrives; every job stops them.
    // The first start loads the optical module from the audio library's
    // folder; a missing module fails the start with a log line.
    bool StartLibraries();
    bool ListDrives();
    CheckBlankDiscResult CheckBlankDisc(int drive, std::int64_t& freeBytes, std::int64_t& freeSeconds);
    void EjectDisc(int drive);
    void SetBurnTrack(int row, const std::string& artist, const std::string& title, const std::string& path);
    bool BurnDiscAtOnce(int drive, int trackCount);
    int ReadDiscTracks(int drive);
    bool RipTrack(int drive, const std::string& wavPath, int trackIndex);

    // From a progress window's thread while a burn or rip runs.
    void CancelBurn() { cancelRequested = true; }
    void CancelRip() { ripCancelled = true; }

    int DriveCount() const { return driveCount; }
    const std::vector<CdDriveEntry>& DriveTable() const { return driveTable; }
    const std::vector<DiscTrackRow>& DiscTrackRows() const { return discTrackRows; }
    bool HasAudioTracks() const { return hasAudioTracks; }
    // The TOC of the last ReadDiscTracks, data tracks included (for the disc ID).
    const std::vector<platform::TocEntry>& DiscToc() const { return m_toc; }

    // For tests and callers that set drives up themselves (image drives).
    void UseDrives(std::vector<std::unique_ptr<platform::OpticalDrive>> drives);

private:
    class Frame;
    bool LoadOptical();
    platform::OpticalDrive* DriveAt(int drive) const;
    void DriveErrorMessage();
    bool FailBurn(const std::string& logText);
    CheckBlankDiscResult AskForBlankDisc(platform::OpticalDrive& drive, const char* question);
    bool ConvertSources(int trackCount, std::vector<std::string>& pcmFiles);

    std::atomic<bool> cancelRequested{false};
    bool sdkStarted = false;
    bool hasAudioTracks = true;
    int driveCount = 0;
    std::atomic<bool> ripCancelled{false};
    int failedStarts = 0;

    platform::OpticalLibrary* m_optical = nullptr;  // the module's, once loaded
    DriveMessages& m_messages;
    StarBurnClientFolders m_folders;
    std::vector<std::unique_ptr<platform::OpticalDrive>> m_drives;
    std::vector<CdDriveEntry> driveTable;
    std::vector<DiscTrackRow> discTrackRows;
    std::vector<BurnTrackRow> burnTrackRows;
    std::vector<platform::TocEntry> m_toc;
};

}  // namespace plenk
