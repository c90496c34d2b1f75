/*
 * Downloads an update's files one at a time, each on its own worker thread, while the caller's
 * timer moves from file to file. Start launches the first worker; OnTimer waits until m_running is
 * false, joins that worker, and launches the next or reports the end. Since the join comes first,
 * OnTimer can read what the worker wrote to plain members without a lock. A failed file does not
 * stop the later ones, unless the server was too slow.
 */
#include "updater/logic/UpdateDownload.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"
#include "core/util/Utility.h"
#include "updater/logic/UpdateLocations.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace plenk {

// The folder and the step are computed from m_connection and m_dictionary, so those must stay
// declared before them. The step is a whole number: 3 files give 33, and more than 100 files give
// 0, which keeps the overall bar at 0 until the end sets it to 100.
UpdateDownload::UpdateDownload(UpdateDictionary dictionary, UpdateConnection connection, UpdateDownloadView& view,
                               UpdateLog log)
    : m_dictionary(std::move(dictionary)),
      m_connection(std::move(connection)),
      m_view(view),
      m_log(std::move(log)),
      m_updateFolder(UpdateFolderPath(m_connection.homeDir, m_dictionary.UpdateDirectory)),
      m_percentStep(m_dictionary.Files.empty() ? 0 : 100 / FileCount()),
      m_arrived(m_dictionary.Files.size(), 0)
{
}

UpdateDownload::~UpdateDownload()
{
    // Set before the join, so a running transfer is told to end and no further attempt starts; the
    // worker uses this object's members and must be gone before they are destroyed.
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
}

std::string UpdateDownload::StatusText(int fileNumber, int fileCount)
{
    char text[96];
    std::snprintf(text, sizeof text, "Status: Downloading %d of %d updates...", fileNumber, fileCount);
    return text;
}

void UpdateDownload::Start()
{
    if (!m_updateFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(m_updateFolder, ec);  // a failure shows as files that fail
    }
    m_currentFile = 0;
    m_view.ShowFileProgress(0);
    m_view.ShowOverallProgress(0);
    m_view.ShowStatus(StatusText(1, FileCount()));
    StartWorker();
}

UpdateDownload::Tick UpdateDownload::OnTimer()
{
    if (m_running) return Tick::Busy;
    // A thread that has ended still counts as joinable, and assigning a new one over it would
    // terminate the program.
    if (m_worker.joinable()) m_worker.join();
    // Moves to the last index so that the next test ends the download. With 5 files, giving up at
    // index 1 logs 3 files and sets the index to 4.
    if (m_abandoned && m_currentFile + 1 < FileCount()) {
        m_log.WriteLog("PLENK Updater App: The remaining " + std::to_string(FileCount() - m_currentFile - 1) +
                       " update file(s) are not fetched");
        m_currentFile = FileCount() - 1;
    }
    // An empty list ends here on the first tick, and Result then gives kFinishedAll because no
    // file is missing.
    if (m_currentFile + 1 >= FileCount()) {
        m_view.ShowFileProgress(100);
        m_view.ShowOverallProgress(100);
        return Tick::Finished;
    }
    const int k = ++m_currentFile;
    m_view.ShowFileProgress(0);
    m_view.ShowOverallProgress(k * m_percentStep);
    m_view.ShowStatus(StatusText(k + 1, FileCount()));
    StartWorker();
    return Tick::NextStarted;
}

int UpdateDownload::Result() const
{
    for (char arrived : m_arrived)
        if (!arrived) return kFailed;
    return kFinishedAll;
}

void UpdateDownload::StartWorker()
{
    if (FileCount() == 0) return;
    // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
    // had already finished, and OnTimer would stay Busy.
    m_running = true;
    try {
        m_worker = std::thread([this, index = m_currentFile] {
            RunGuarded([&] { DownloadFile(index); }, "The update file's download", PLENK_LOCATION("UpdateDownload"));
            m_running = false;  // the last step: the timer may start the next file
        });
    } catch (const std::system_error&) {
        m_running = false;  // no worker: this file failed, the next tick goes on
    }
}

void UpdateDownload::DownloadFile(int index)
{
    const UpdateFileEntry& entry = m_dictionary.Files[static_cast<std::size_t>(index)];
    // A name that is not plain is refused without a request, and nothing is written.
    std::string localPath = UpdateFileLocalPath(m_updateFolder, entry.FileName);
    if (localPath.empty()) {
        NotDownloaded(entry, m_updateFolder.empty() ? "the update folder is not one plain name" : "not one plain name");
        return;
    }
    std::error_code ec;
    std::filesystem::remove(localPath, ec);  // a file that never arrives leaves nothing behind
    // Free space is read for each file after its old copy is removed, so the room that copy took
    // can count.
    const std::string refusal = UpdateFileSizeRefusal(entry.FileSize, FreeBytesIn(m_updateFolder));
    if (!refusal.empty()) {
        NotDownloaded(entry, refusal);
        return;
    }
    std::string requestPath = UpdateFileRequestPath(m_dictionary.UpdateDirectory, entry.FileName);
    std::string failure;
    bool tooSlow = false;
    for (int attempt = 0; attempt < kAttempts && !m_cancel; ++attempt) {
        if (FetchOnce(requestPath, localPath, entry, failure, tooSlow)) {
            m_arrived[static_cast<std::size_t>(index)] = 1;
            return;
        }
        // A slow server gets no further attempt; the flag makes the next OnTimer skip the
        // remaining files.
        if (tooSlow) {
            m_abandoned = true;
            return NotDownloaded(entry, failure);
        }
    }
    // A cancelled file is neither logged nor kept as the failure cause, but it still counts as not
    // arrived.
    if (!m_cancel)
        NotDownloaded(entry, "no whole copy in " + std::to_string(kAttempts) + " attempts; the last: " + failure);
}

void UpdateDownload::NotDownloaded(const UpdateFileEntry& entry, const std::string& reason)
{
    const std::string name = EscapeControls(entry.FileName);
    // Only the first reason is kept for FailureCause; the log gets each one.
    if (m_failure.empty()) m_failure = name + ": " + reason;
    m_log.WriteLog("PLENK Updater App: Not downloaded: " + name + " (" + reason + ")");
}

bool UpdateDownload::FetchOnce(const std::string& requestPath, const std::string& localPath,
                               const UpdateFileEntry& entry, std::string& failure, bool& tooSlow)
{
    FileFetch fetch;
    fetch.requestPath = requestPath;
    fetch.localPath = localPath;
    fetch.expectedSize = entry.FileSize;
    fetch.cancel = &m_cancel;
    fetch.failure = &failure;
    fetch.tooSlow = &tooSlow;
    int lastShown = 0;
    fetch.onProgress = [&, size = entry.FileSize](std::int64_t received) {
        // The size cannot be 0 here, because DownloadFile has already refused such an entry.
        const auto percent = static_cast<int>(received * 100 / size);
        if (percent <= lastShown) return;
        lastShown = percent;
        m_view.ShowFileProgress(percent);
        // With 4 files the step is 25, so half of the file at index 1 shows 25 + 12 = 37.
        // m_currentFile is stable meanwhile, as OnTimer changes it only after the join.
        m_view.ShowOverallProgress(m_currentFile * m_percentStep + static_cast<int>(percent / 100.0 * m_percentStep));
    };
    return HttpGetToFile(m_connection, fetch);
}

}  // namespace plenk
