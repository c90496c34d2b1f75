/*
 * Carries out the drive jobs behind the burn and rip windows: listing drives, checking for a blank
 * disc, ejecting, burning, reading tracks and ripping. A job opens with a Frame, which starts the
 * optical library and stops it on every way out. Drives are addressed by their index in the list
 * that ListDrives or UseDrives stored, so one of them has to come first, and SetBurnTrack has to
 * fill the rows before a burn. Failures are mostly logged and shown through DriveMessages, while
 * cancel flags are polled between steps and passed down to the drive.
 */
#include "tools/optical/StarBurnClient.h"

#include "core/log/Log.h"
#include "platform/fs/TempFile.h"
#include "platform/optical/OpticalLibrary.h"
#include "shell/widgets/MessageBoxKinds.h"
#include "tools/optical/AudioLibrary.h"
#include "tools/optical/CdAudioConverter.h"
#include "tools/optical/DriveProgressValues.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

namespace {

constexpr char kUnit[] = "PlenkStarBurnApp";
constexpr char kDriveError[] = "An error occured when trying to read the selected drive.";
constexpr char kNoDrives[] = "No usable CD Drives were found.";
constexpr char kBurnError[] = "An error occured when trying to burn!";
constexpr char kRipError[] = "Error Occured when trying to rip the track!";
constexpr char kInsertBlank[] = "Please insert a blank disc close the drive and press OK!";
constexpr char kNotBlank[] = "This disc is not blank. Please place a blank disc in the drive, close, and press OK!";
constexpr char kDiscTitle[] = "PLENK Burn CD";
constexpr int kStartsBeforeDriveError = 3;
constexpr int kWavFormatPcm = 1;

// Reading recordable discs is enough to be listed; BurnDiscAtOnce tests for writing on its own.
bool Usable(const CdDriveEntry& entry)
{
    using namespace platform;
    const auto& f = entry.mediaFormats;
    return f[WritesCdR] || f[WritesCdRw] || f[ReadsCdR] || f[ReadsCdRw];
}

void RemoveFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) ::unlink(path.c_str());
}

}  // namespace

// A job's frame: starts the libraries unless the caller did, and stops them
// at every end.
class StarBurnClient::Frame {
public:
    explicit Frame(StarBurnClient& client) : m_client(client)
    {
        m_client.StartLibraries();
        m_started = m_client.sdkStarted;
        // Counts failed starts in a row; one success sets it back to 0. CheckBlankDisc uses the
        // count to stop asking.
        m_client.failedStarts = m_started ? 0 : m_client.failedStarts + 1;
    }
    ~Frame()
    {
        // Tests the client's flag, not m_started, so libraries the caller had started are stopped
        // as well. For the same reason a job must not call another job while its own Frame lives:
        // the inner Frame would stop the library under the outer one.
        if (m_client.sdkStarted) m_client.m_optical->Stop();
        m_client.sdkStarted = false;
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    bool Started() const { return m_started; }

private:
    StarBurnClient& m_client;
    bool m_started = false;
};

// The speed texts are process-wide, so a new client clears what an earlier job left in them.
StarBurnClient::StarBurnClient(DriveMessages& messages, StarBurnClientFolders folders)
    : m_messages(messages), m_folders(std::move(folders))
{
    ClearSpeedTexts();
}

StarBurnClient::~StarBurnClient()
{
    if (sdkStarted) m_optical->Stop();
}

// Loads once and keeps the library for the client's lifetime. After a failure m_optical stays
// null, so the next start tries again.
bool StarBurnClient::LoadOptical()
{
    if (m_optical) return true;
    std::string error;
    m_optical = platform::LoadOpticalLibrary(m_folders.audioLibraryFolder, error);
    if (!m_optical) WriteLogError(error, PLENK_LOCATION(kUnit));
    return m_optical != nullptr;
}

bool StarBurnClient::StartLibraries()
{
    if (!sdkStarted) sdkStarted = LoadOptical() && m_optical->Start();
    return sdkStarted;
}

// Replaces the drives and rebuilds driveTable in the same order, so one index means the same drive
// in both.
void StarBurnClient::UseDrives(std::vector<std::unique_ptr<platform::OpticalDrive>> drives)
{
    m_drives = std::move(drives);
    driveTable.clear();
    for (const auto& drive : m_drives) {
        const auto& id = drive->Identity();
        driveTable.push_back({id.vendor, id.product, id.revision, id.device, id.mediaFormats});
    }
    driveCount = int(driveTable.size());
}

// Null for an index outside the list, for example one kept from before a shorter list was stored.
// The pointer is borrowed and ends with the next UseDrives or ListDrives.
platform::OpticalDrive* StarBurnClient::DriveAt(int drive) const
{
    return drive >= 0 && drive < int(m_drives.size()) ? m_drives[std::size_t(drive)].get() : nullptr;
}

void StarBurnClient::DriveErrorMessage() { m_messages.Show(kDriveError, kButtonsOk, kIconError); }

bool StarBurnClient::ListDrives()
{
    Frame frame(*this);
    // Emptied before the start is tested, so a failed listing leaves no drives of an earlier one
    // selectable.
    driveCount = 0;
    driveTable.clear();
    m_drives.clear();
    if (!frame.Started()) {
        m_messages.Show(kNoDrives, kButtonsOk, kIconError);
        return false;
    }
    auto found = m_optical->FindDrives();
    if (found.empty()) {
        m_messages.Show(kNoDrives, kButtonsOk, kIconError);
        return false;
    }
    std::vector<std::unique_ptr<platform::OpticalDrive>> usable;
    for (auto& drive : found) {
        const auto& id = drive->Identity();
        if (Usable({id.vendor, id.product, id.revision, id.device, id.mediaFormats}))
            usable.push_back(std::move(drive));
    }
    UseDrives(std::move(usable));
    return true;
}

// Opens the tray before asking, so that the disc can be changed while the box is up, and loads it
// again after either answer. OK yields CheckAgain, not BlankDiscPresent: the caller has to run
// CheckBlankDisc anew to learn what was inserted.
CheckBlankDiscResult StarBurnClient::AskForBlankDisc(platform::OpticalDrive& drive, const char* question)
{
    std::string error;
    if (!drive.Eject(error)) {
        DriveErrorMessage();
        return DriveError;
    }
    const bool ok = m_messages.Show(question, kButtonsOkCancel, kIconInformation);
    drive.Load(error);  // the next check tells whether the tray closed
    return ok ? CheckAgain : UserCancelled;
}

// The free sizes are set only when a writable CD is found, blank or not; in the other cases the
// caller's values stay as they were.
CheckBlankDiscResult StarBurnClient::CheckBlankDisc(int drive, std::int64_t& freeBytes, std::int64_t& freeSeconds)
{
    Frame frame(*this);
    if (!frame.Started()) {
        // The first and second failure in a row give CheckAgain, the third DriveError.
        DriveErrorMessage();
        // A start that keeps failing ends the callers' asking like a drive error.
        return failedStarts >= kStartsBeforeDriveError ? DriveError : CheckAgain;
    }
    platform::OpticalDrive* target = DriveAt(drive);
    platform::DiscStatus status;
    std::string error;
    if (!target || !target->ReadDiscStatus(status, error)) {
        WriteLogError("Blank check failed: " + error, PLENK_LOCATION(kUnit));
        DriveErrorMessage();
        return DriveError;
    }
    if (status.kind != platform::DiscKind::WritableCd) return AskForBlankDisc(*target, kInsertBlank);
    // Counts 2048 data bytes a block, while the playing time uses the same blocks as audio frames:
    // 333000 blocks are 681984000 bytes, or 4440 seconds (74 minutes) at 75 frames a second.
    freeBytes = status.freeBlocks * 2048;
    freeSeconds = status.freeBlocks / platform::kFramesPerSecond;
    if (status.blank) return BlankDiscPresent;
    return AskForBlankDisc(*target, kNotBlank);
}

void StarBurnClient::EjectDisc(int drive)
{
    Frame frame(*this);
    if (!frame.Started()) {
        DriveErrorMessage();
        return;
    }
    std::string error;
    if (platform::OpticalDrive* target = DriveAt(drive)) target->Eject(error);
}

void StarBurnClient::SetBurnTrack(int row, const std::string& artist, const std::string& title, const std::string& path)
{
    if (row < 0) return;
    // Rows may be set in any order. Setting row 4 of an empty list makes five rows, the first four
    // blank; an existing longer list keeps its length.
    if (burnTrackRows.size() <= std::size_t(row)) burnTrackRows.resize(std::size_t(row) + 1);
    burnTrackRows[std::size_t(row)] = {artist, title, path};
}

// Logs the detail, shows the general message and returns false so that callers can return it
// directly. Cancelled burns must not pass through here, since it would show an error box.
bool StarBurnClient::FailBurn(const std::string& logText)
{
    WriteLogError(logText, PLENK_LOCATION(kUnit));
    m_messages.Show(kBurnError, kButtonsOk, kIconError);
    return false;
}

// Converts the first `trackCount` rows in order, so pcmFiles[i] belongs to burnTrackRows[i]. Each
// path is added as soon as its file exists, which lets the caller remove the finished files when a
// later source fails. The caller must have checked trackCount against the number of rows.
bool StarBurnClient::ConvertSources(int trackCount, std::vector<std::string>& pcmFiles)
{
    AudioLibrary library(m_folders.audioLibraryFolder);
    if (!library.Loaded())
        return FailBurn("The audio library could not be loaded from " + m_folders.audioLibraryFolder);
    CdAudioConverter converter(library);
    for (int i = 0; i < trackCount; ++i) {
        const BurnTrackRow& row = burnTrackRows[std::size_t(i)];
        std::string pcm, error;
        if (!converter.Convert(row.path, m_folders.tmpFolder, cancelRequested, pcm, error)) {
            // Returns without a message and leaves the flag set, because BurnDiscAtOnce reads it
            // to tell a cancel from a failure.
            if (cancelRequested) return false;
            return FailBurn("Burn source " + row.path + " could not be converted: " + error);
        }
        pcmFiles.push_back(pcm);
    }
    return true;
}

// Burns the first `trackCount` rows as one audio disc. Checks of drive, count and disc come before
// the conversion, so an unsuitable disc is refused before that long step. True means written or
// cancelled; false means that a message was shown.
bool StarBurnClient::BurnDiscAtOnce(int drive, int trackCount)
{
    BurnProgressPercent = 0;
    Frame frame(*this);
    if (!frame.Started()) {
        DriveErrorMessage();
        return false;
    }
    // Looked at after each step: a cancel ends the burn as a success.
    auto cancelled = [this] { return cancelRequested.exchange(false); };
    platform::OpticalDrive* target = DriveAt(drive);
    if (!target) return FailBurn("StarBurn - Failed to initialize the drive!");
    // The exchange clears the flag as it reads it, so a request ends this burn and does not carry
    // over into the next one.
    if (cancelled()) return true;
    // Bounds the indexing of burnTrackRows here and in ConvertSources.
    if (trackCount < 1 || trackCount > platform::kMaxAudioTracks || trackCount > int(burnTrackRows.size()))
        return FailBurn("A CD holds at most 99 audio tracks; refused a burn of " + std::to_string(trackCount));
    FormatBurningSpeed(target->WriteSpeed());
    const auto& formats = target->Identity().mediaFormats;
    if (!formats[platform::WritesCdR] && !formats[platform::WritesCdRw]) {
        m_messages.Show(kBurnError, kButtonsOk, kIconError);
        return false;
    }
    if (cancelled()) return true;
    platform::DiscStatus status;
    std::string error;
    if (!target->ReadDiscStatus(status, error)) return FailBurn("StarBurn - Failed to test unit!");
    if (cancelled()) return true;
    if (status.kind != platform::DiscKind::WritableCd || !status.blank)
        return FailBurn("StarBurn - Failed to get Track Information");

    // The list is declared before its cleanup and the disc job after it. Locals are destroyed in
    // reverse order, so the job goes first, then the files are deleted, then the list ends. That
    // holds for every return below, after a finished burn too.
    std::vector<std::string> pcmFiles;
    struct Cleanup {
        std::vector<std::string>& files;
        ~Cleanup() { RemoveFiles(files); }
    } cleanup{pcmFiles};
    // A cancel during conversion makes cancelled() true, so the burn ends as a success; after a
    // failed conversion without a cancel it gives false.
    if (!ConvertSources(trackCount, pcmFiles)) return cancelled();
    if (cancelled()) return true;

    BurnProgressPercent = 0;
    const std::unique_ptr<platform::AudioDiscJob> made = m_optical->NewAudioDiscJob(kDiscTitle);
    platform::AudioDiscJob& job = *made;
    for (int i = 0; i < trackCount; ++i) {
        const BurnTrackRow& row = burnTrackRows[std::size_t(i)];
        if (!job.AddTrack(pcmFiles[std::size_t(i)], error)) return FailBurn("StarBurn - Failed to start burn");
        // CD text is optional: a refused item is logged and the burn goes on. Tracks count from 1
        // here because item 0 stands for the disc itself, set after the loop.
        if (!job.SetCdText(i + 1, row.artist, row.title, error)) {
            char line[4096];
            // The size limit cuts off very long titles instead of overrunning the line.
            std::snprintf(line, sizeof line,
                          "Starburn: SetCDTextItem %ld Title: %s Artist: %s failed: Starburn reports Error: %s",
                          long(i), row.title.c_str(), row.artist.c_str(), error.c_str());
            WriteLogError(line, PLENK_LOCATION(kUnit));
        }
    }
    if (cancelled()) return true;
    job.SetCdText(0, "", kDiscTitle, error);

    WriteLogDebug("Starburn: Burning Disc using DiscAtOncePQFromFile methodology.", PLENK_LOCATION(kUnit));
    bool wasCancelled = false;
    const bool written = target->WriteDiscAtOnce(
        job, cancelRequested,
        [](std::int64_t total, std::int64_t done) { StarBurnProgressCallback(kBurnNotification, total, done); },
        wasCancelled, error);
    // Looked at before `written`, so a write broken off by a cancel is not reported as a burn
    // error.
    if (wasCancelled || cancelled()) {
        // When wasCancelled is true, the short circuit skips cancelled(), so the flag has to be
        // cleared here.
        cancelRequested = false;
        return true;
    }
    if (!written) return FailBurn("StarBurn - Failed to start burn: " + error);
    return true;
}

// Reads the table of contents into m_toc and builds the rows from it. Returns the number of audio
// tracks, so 0 stands for an unreadable disc as well as for one with data tracks only.
int StarBurnClient::ReadDiscTracks(int drive)
{
    Frame frame(*this);
    if (!frame.Started()) {
        DriveErrorMessage();
        return 0;
    }
    platform::OpticalDrive* target = DriveAt(drive);
    std::vector<platform::TocEntry>& toc = m_toc;
    toc.clear();
    // An unreadable disc holds no audio track: the callers say so instead of listing nothing.
    discTrackRows.clear();
    hasAudioTracks = false;
    std::string error;
    if (!target || !target->ReadToc(toc, error)) {
        if (target) WriteLogError("The disc's tracks could not be read: " + error, PLENK_LOCATION(kUnit));
        return 0;
    }
    // One row for each entry, data tracks included, so a row index is also an index into m_toc.
    // Data rows keep their empty texts and only receive a position.
    discTrackRows.assign(toc.size(), DiscTrackRow{});
    hasAudioTracks = false;
    int audioTracks = 0;
    for (std::size_t row = 0; row < toc.size(); ++row) {
        const platform::TocEntry& entry = toc[row];
        DiscTrackRow& out = discTrackRows[row];
        out.discPosition = entry.number;
        if (!entry.audio) continue;
        hasAudioTracks = true;
        ++audioTracks;
        out.audio = true;
        out.name = TrackRowName(entry.number);
        out.length = TrackLengthText(PositionOfLba(entry.startLba), PositionOfLba(entry.endLba));
    }
    return audioTracks;
}

// Rips one track, given by its index from 0, into a temporary file that takes the name `wavPath`
// only when complete. A failed or cancelled rip therefore leaves no partial file there, and an
// existing file of that name stays untouched until the rename.
bool StarBurnClient::RipTrack(int drive, const std::string& wavPath, int trackIndex)
{
    RipProgressPercent = 0;
    Frame frame(*this);
    if (!frame.Started()) {
        DriveErrorMessage();
        return false;
    }
    platform::OpticalDrive* target = DriveAt(drive);
    if (!target) return false;
    ClearRippingSpeedText();
    FormatRippingSpeed(target->ReadSpeed());

    std::string error;
    AudioLibrary library(m_folders.audioLibraryFolder);
    // Declared after `library`, so the writer is destroyed first, while the code it needs is still
    // loaded.
    AudioWriter writer = library.Loaded() ? library.Writer(AudioFactoryWav) : nullptr;
    std::string temp;
    // Placed beside the target so that the rename stays within one file system.
    const int fd = writer ? platform::CreateTempBeside(wavPath, temp) : -1;
    bool ok = fd >= 0;
    if (fd >= 0) ::close(fd);  // the writer opens the file by its name
    const AudioStreamFormat cd{44100, 16, 2, kWavFormatPcm, 0};
    // The leading `ok` also protects against a null writer, since without a writer no file was
    // created. The format is set before the first samples are written.
    ok = ok && writer->Open(temp.c_str()) == AudioStatus::Success &&
         writer->SetData(StreamFormat, &cd, sizeof cd) == AudioStatus::Success;
    if (!writer)
        error = "the audio library is not available";
    else if (!ok)
        error = "cannot create " + wavPath + ": " + std::strerror(errno);
    if (ok) {
        auto sink = [&](const std::uint8_t* bytes, std::size_t size) {
            std::uint32_t accepted = 0;
            return writer->Write(bytes, std::uint32_t(size), &accepted) == AudioStatus::Success;
        };
        auto progress = [](std::int64_t total, std::int64_t done) {
            StarBurnProgressCallback(kRipNotification, total, done);
        };
        ok = target->GrabTrack(trackIndex + 1, sink, ripCancelled, progress, error);
        // Closed even after a failed grab, so the file is no longer open when it is removed below.
        // A close that fails spoils an otherwise good rip.
        const bool closed = writer->Close() == AudioStatus::Success;
        if (ok && !closed) error = "cannot finish " + wavPath;
        // Each step runs only if those before it succeeded. The mode is set before the rename, so
        // the file appears under its final name already readable by others.
        ok = ok && closed && ::chmod(temp.c_str(), 0644) == 0 && ::rename(temp.c_str(), wavPath.c_str()) == 0;
        if (ok == false && error.empty()) error = "cannot place " + wavPath + ": " + std::strerror(errno);
    }
    if (!ok) {
        if (!temp.empty()) ::unlink(temp.c_str());
        // A cancel also returns false, but without log entry or box; ripCancelled tells the caller
        // which case it was.
        if (!ripCancelled) {
            WriteLogError("Rip of track " + std::to_string(trackIndex + 1) + " failed: " + error,
                          PLENK_LOCATION(kUnit));
            m_messages.Show(kRipError, kButtonsOk, kIconError);
        }
    }
    return ok;
}

}  // namespace plenk
