/*
 * Takes a burn page through its stages: one worker lists the usable drives and checks a disc,
 * another turns chosen files into rows, and PrepareBurn packs drive, tracks and folders into a job
 * whose outcome comes back through BurnEnded. The workers exclude each other through
 * m_checkRunning and m_addRunning, set before a thread starts and cleared when its work ends.
 * Rows, drive entries and selection sit behind m_mutex, which is released before the view or the
 * messages are called, so a view may answer with Snapshot. SetFolders must come before ResetPage
 * and AddFiles, because the workers read the folders without a lock.
 */
#include "tools/burn/BurnPageModel.h"

#include "core/log/Log.h"
#include "core/media/AudioFileProperties.h"
#include "core/util/GuardedWork.h"
#include "core/util/Utility.h"
#include "platform/fs/FileIo.h"
#include "shell/widgets/MessageBoxKinds.h"
#include "tools/burn/BurnTrackTexts.h"

#include <algorithm>
#include <filesystem>

namespace plenk {
namespace {

constexpr char kUnit[] = "DlgBurn";
constexpr char kNoDrives[] = "No drives were found.";
constexpr char kNoTracks[] = "No audio tracks added to burn session!";
constexpr std::size_t kFormatFlagsLooked = 5;

}  // namespace

CheckBlankDiscResult CheckBlankDiscUntilSettled(StarBurnClient& client, int drive, std::int64_t& freeBytes,
                                                std::int64_t& freeSeconds)
{
    CheckBlankDiscResult result = CheckAgain;
    do {
        result = client.CheckBlankDisc(drive, freeBytes, freeSeconds);
    } while (result == CheckAgain);
    return result;
}

std::string BurnDriveEntryText(const CdDriveEntry& drive)
{
    return drive.vendor + " " + drive.product + " " + drive.revision + " (" + drive.deviceName + ")";
}

BurnPageModel::BurnPageModel(DriveMessages& messages, BurnPageView& view) : m_messages(messages), m_view(view) {}

BurnPageModel::~BurnPageModel() { StopWorkers(); }

void BurnPageModel::SetFolders(std::string homeFolder, std::string audioLibraryFolder)
{
    m_homeFolder = std::move(homeFolder);
    m_libraryFolder = std::move(audioLibraryFolder);
}

void BurnPageModel::WaitForWorkers()
{
    if (m_driveCheck.joinable()) m_driveCheck.join();
    if (m_adder.joinable()) m_adder.join();
}

void BurnPageModel::StopWorkers()
{
    // Only the add worker can be stopped early; a drive check runs to its end, and the caller
    // waits for it.
    m_adder.request_stop();
    WaitForWorkers();
}

// A thread that has ended stays joinable, and assigning over a joinable std::thread ends the
// process, so this is called before new work starts. The flags are cleared as the workers' last
// step, so the join is short.
void BurnPageModel::JoinFinished()
{
    if (!m_checkRunning && m_driveCheck.joinable()) m_driveCheck.join();
    if (!m_addRunning && m_adder.joinable()) m_adder.join();
}

BurnPageModel::State BurnPageModel::Snapshot() const
{
    // One lock covers the whole copy, so the rows and the time left agree.
    std::lock_guard lock(m_mutex);
    State state;
    state.rows = m_list.Rows();
    state.drives = m_driveTexts;
    state.selectedEntry = m_selectedEntry;
    state.availableSeconds = m_list.AvailableSeconds();
    state.availableText = AvailableTimeText(state.availableSeconds);
    state.buttons = m_list.EnabledButtons();
    return state;
}

bool BurnPageModel::NoDrives() const
{
    std::lock_guard lock(m_mutex);
    return m_noDrives;
}

// --- Drives ----------------------------------------------------------------

bool BurnPageModel::ResetPage()
{
    if (WorkerRunning()) return false;
    JoinFinished();
    m_view.PageChanged();
    if (m_client) return true;  // the drives are listed once per page life
    m_view.ShowWait("Please Wait\nChecking selected drive media...");
    // Set here and not in the thread, so a second call is refused even before the thread has run.
    m_checkRunning = true;
    m_driveCheck = std::thread([this] {
        // When the work did not come through, its closing steps may be missing and are done here.
        // With m_checkRunning left set, the page would refuse further work for good.
        if (RunGuarded([this] { DriveCheckThread(); }, "The drive check", PLENK_LOCATION(kUnit))) return;
        m_view.HideWait();
        m_view.PageChanged();
        m_checkRunning = false;
    });
    return true;
}

void BurnPageModel::DriveCheckThread()
{
    m_client = std::make_unique<StarBurnClient>(m_messages,
                                                StarBurnClientFolders{m_homeFolder + "/data/tmp", m_libraryFolder});
    // A failed listing has shown the client's own message already.
    const bool started = m_client->StartLibraries();
    const bool listed = started && m_client->ListDrives();
    bool noDrives = true;
    {
        std::lock_guard lock(m_mutex);
        const auto& table = m_client->DriveTable();
        for (std::size_t row = 0; listed && row < table.size(); ++row) {
            const auto& formats = table[row].mediaFormats;
            if (std::none_of(formats.begin(), formats.begin() + kFormatFlagsLooked, [](bool f) { return f; })) continue;
            m_driveTexts.push_back(BurnDriveEntryText(table[row]));
            // Entries skip drives without a usable format, so the numbers can drift apart: if row
            // 0 is skipped and row 1 is listed, entry 0 stands for row 1.
            m_driveRows.push_back(int(row));
        }
        noDrives = m_noDrives = m_driveTexts.empty();
    }
    if (noDrives) {
        WriteLogError("PLENK Manager: CDlgBurn: no usable drive was found", PLENK_LOCATION(kUnit));
        // A listing that found nothing usable and libraries that did not start get this message; a
        // listing that failed does not.
        if (listed || !started) m_messages.Show(kNoDrives, kButtonsOk, kIconError);
    } else {
        CheckDisc(0);
    }
    m_view.HideWait();
    m_view.PageChanged();
    m_checkRunning = false;
}

bool BurnPageModel::CheckDisc(int entry)
{
    int drive = -1;
    {
        std::lock_guard lock(m_mutex);
        if (entry < 0 || entry >= int(m_driveRows.size())) return false;
        // The choice is stored before the check, so it stands even when the check is cancelled.
        // The lock is dropped meanwhile, because the check can wait for the user and Snapshot must
        // go on working.
        m_selectedEntry = entry;
        m_selectedDrive = drive = m_driveRows[std::size_t(entry)];
    }
    std::int64_t freeBytes = 0, freeSeconds = 0;
    const CheckBlankDiscResult result = CheckBlankDiscUntilSettled(*m_client, drive, freeBytes, freeSeconds);
    {
        std::lock_guard lock(m_mutex);
        if (result == BlankDiscPresent) m_list.SetCapacity(int(freeSeconds));
    }
    m_view.PageChanged();
    return result == BlankDiscPresent;
}

// Checks the disc on the caller's thread. True says that the request was taken up, not that a
// blank disc was found.
bool BurnPageModel::SelectDrive(int entry)
{
    if (WorkerRunning() || !m_client) return false;
    JoinFinished();
    CheckDisc(entry);
    return true;
}

// --- Adding ------------------------------------------------------------------

bool BurnPageModel::AddFiles(const std::vector<std::string>& paths)
{
    if (WorkerRunning()) {
        WriteLogInfo("PLENK Manager: CDlgBurn: files not added while the page is busy", PLENK_LOCATION(kUnit));
        return false;
    }
    JoinFinished();
    if (paths.empty()) return false;
    m_addRunning = true;
    // The paths are captured by value because the caller's vector may be gone while the worker
    // runs; jthread supplies the stop token.
    m_adder = std::jthread([this, paths](std::stop_token stop) {
        if (RunGuarded([&] { AddFilesThread(stop, paths); }, "Adding files", PLENK_LOCATION(kUnit))) return;
        m_view.HideWait();
        m_view.PageChanged();
        m_addRunning = false;
    });
    return true;
}

// Runs without the lock, since reading and copying may take long; the worker locks later, just to
// append the row.
std::optional<BurnRow> BurnPageModel::DescribeFile(const std::string& path)
{
    const BurnSourceKind kind = BurnSourceKindOf(path);
    if (kind == BurnSourceKind::None) return std::nullopt;
    BurnRow row;
    row.chosenPath = path;
    // The disc's time goes by how long the audio plays, not by a header's count.
    AudioFileProperties audio;
    if (kind == BurnSourceKind::Wma)
        audio = GetAudioFileProperties(path);
    else
        GetAudioPropertiesByStream(path, "." + UpperExtension(path), audio);
    row.seconds = int(audio.DurationSeconds);
    row.durationText = FormatDuration(row.seconds);
    const BurnTrackTexts texts = ReadBurnTrackTexts(path, kind);
    row.title = texts.title;
    row.artist = texts.artist;
    const std::string folder = m_homeFolder + "/data/tmp";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A fresh GUID name keeps two files of the same name, or one file chosen twice, from
    // overwriting each other's copy. A failed folder creation does not throw; it shows up as a
    // failed copy, and the row then burns from the chosen file.
    row.burnPath = folder + "/" + CreateGuidText() + "." + UpperExtension(path);
    if (!CopyFileWhole(path, row.burnPath)) {
        WriteLogError("PLENK Manager: CDlgWatermarkScanner: Failed to Copy The File", PLENK_LOCATION(kUnit));
        row.burnPath = path;
    }
    return row;
}

void BurnPageModel::AddFilesThread(std::stop_token stop, const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        if (stop.stop_requested()) {
            WriteLogInfo("PLENK Manager: CDlgBurn: the page closed; " + path + " and later files not added",
                         PLENK_LOCATION(kUnit));
            break;
        }
        m_view.ShowWait("Please Wait Adding file:\n" + path);
        if (BurnSourceKindOf(path) == BurnSourceKind::None) continue;
        // A pipe, device or folder with an audio name would block or fail the reading: passed over like another kind.
        if (!platform::IsRegularFile(path)) {
            WriteLogError("PLENK Manager: CDlgBurn: " + path + " is not a regular file; not added", PLENK_LOCATION(kUnit));
            continue;
        }
        bool full = false;
        {
            // Asked again for each file because the list grows in this loop. The worker alone
            // appends, so the room found here is still there at the append.
            std::lock_guard lock(m_mutex);
            full = m_list.Full();
        }
        if (full) {
            WriteLogInfo("PLENK Manager: CDlgBurn: the list holds 99 tracks; " + path + " and later files not added",
                         PLENK_LOCATION(kUnit));
            m_messages.Show(kTooManyTracks, kButtonsOk, kIconInformation);
            break;
        }
        std::optional<BurnRow> row = DescribeFile(path);
        if (!row) continue;
        {
            std::lock_guard lock(m_mutex);
            m_list.Append(std::move(*row));
        }
        m_view.PageChanged();
    }
    // After a stop the view is left alone, as its page is closing.
    if (!stop.stop_requested()) {
        m_view.HideWait();
        m_view.PageChanged();
    }
    m_addRunning = false;
}

// --- Editing -------------------------------------------------------------------

bool BurnPageModel::RemoveRow(int row)
{
    bool removed = false;
    {
        std::lock_guard lock(m_mutex);
        removed = !m_addRunning && m_list.Remove(row);
    }
    if (removed) m_view.PageChanged();
    return removed;
}

void BurnPageModel::RemoveAll()
{
    if (m_addRunning) return;
    {
        std::lock_guard lock(m_mutex);
        m_list.Clear();
    }
    m_view.PageChanged();
}

void BurnPageModel::MoveRow(int dragRow, int dropRow)
{
    if (m_addRunning) return;
    {
        std::lock_guard lock(m_mutex);
        m_list.MoveRow(dragRow, dropRow);
    }
    m_view.PageChanged();
}

// --- Burning -------------------------------------------------------------------

std::optional<BurnJob> BurnPageModel::PrepareBurn()
{
    if (WorkerRunning()) {
        WriteLogInfo("PLENK Manager: CDlgBurn: burn not started while the page is busy", PLENK_LOCATION(kUnit));
        return std::nullopt;
    }
    JoinFinished();
    // A page whose drives were never listed (the second burn page) has none.
    if (!m_client || NoDrives()) {
        m_messages.Show(kNoDrives, kButtonsOk, kIconError);
        return std::nullopt;
    }
    int entry = 0;
    {
        std::lock_guard lock(m_mutex);
        // No choice yet, -1, counts as the first entry.
        entry = std::max(m_selectedEntry, 0);
    }
    // The disc may have been changed since the last check, so it is checked again, and before the
    // tracks are counted.
    if (!CheckDisc(entry)) return std::nullopt;
    BurnJob job;
    {
        std::lock_guard lock(m_mutex);
        for (const BurnRow& row : m_list.Rows()) job.tracks.push_back({row.artist, row.title, row.burnPath});
        job.drive = m_selectedDrive;
    }
    if (job.tracks.empty()) {
        m_messages.Show(kNoTracks, kButtonsOk, kIconInformation);
        return std::nullopt;
    }
    job.folders = {m_homeFolder + "/data/tmp", m_libraryFolder};
    return job;
}

void BurnPageModel::BurnEnded(int result)
{
    if (result != 1) return;  // a cancelled or failed burn keeps the list
    int drive = -1;
    {
        std::lock_guard lock(m_mutex);
        drive = m_selectedDrive;
        m_list.Clear();
        // The used disc has no free time left to offer, so the figure is 0 until another disc is
        // checked.
        m_list.SetCapacity(0);
    }
    if (m_client) m_client->EjectDisc(drive);
    m_view.PageChanged();
}

}  // namespace plenk
