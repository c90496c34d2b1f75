#pragma once
#include "updater/logic/HttpGetToFile.h"
#include "updater/logic/UpdateDictionary.h"
#include "updater/logic/UpdateLog.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenk {

// What the download window shows. The bars' calls come from the worker
// thread as well as from the caller's; an implementation hands them to its
// own thread.
class UpdateDownloadView {
public:
    virtual ~UpdateDownloadView() = default;
    // A percentage for the bar's "%d%% Complete" (it may pass 100 when a file
    // is larger than listed).
    virtual void ShowFileProgress(int percent) = 0;
    virtual void ShowOverallProgress(int percent) = 0;
    // "Status: Downloading %d of %d updates..."
    virtual void ShowStatus(const std::string& text) = 0;
};

// The files of an update, fetched one after the other into the update folder
// by one worker per file, each with up to four attempts; a file whose listed
// size is refused is not requested (one log line). A server that sends below
// the connection's rate floor ends the whole download: the update cannot be
// placed without that file, and the next one would come as slowly. The
// window drives it with Start() and a timer that calls OnTimer().
class UpdateDownload final {
public:
    static constexpr int kAttempts = 4;
    static constexpr int kFinishedAll = 2;  // every listed file arrived
    static constexpr int kFailed = 0;

    UpdateDownload(UpdateDictionary dictionary, UpdateConnection connection, UpdateDownloadView& view,
                   UpdateLog log = UpdateLog());
    ~UpdateDownload();  // ends a running transfer and waits for its worker
    UpdateDownload(const UpdateDownload&) = delete;
    UpdateDownload& operator=(const UpdateDownload&) = delete;

    int FileCount() const { return static_cast<int>(m_dictionary.Files.size()); }
    int PercentStep() const { return m_percentStep; }
    // home/data/tmp[/UpdateDirectory]; empty when UpdateDirectory is not a plain name.
    const std::string& UpdateFolder() const { return m_updateFolder; }

    // Makes the update folder and starts the first file.
    void Start();

    enum class Tick { Busy, NextStarted, Finished };
    // Busy while a worker runs; else starts the next file, or after the last
    // one sets both bars to 100 and reports the end.
    Tick OnTimer();

    // After Finished: 2 when every file arrived whole, else 0.
    int Result() const;
    bool FileArrived(int index) const { return m_arrived.at(static_cast<std::size_t>(index)) != 0; }
    // After Finished: why the first file that did not arrive failed ("<name>: <cause>"); empty when all arrived.
    const std::string& FailureCause() const { return m_failure; }

    static std::string StatusText(int fileNumber, int fileCount);

private:
    void StartWorker();
    void DownloadFile(int index);
    bool FetchOnce(const std::string& requestPath, const std::string& localPath, const UpdateFileEntry& entry,
                   std::string& failure, bool& tooSlow);
    void NotDownloaded(const UpdateFileEntry& entry, const std::string& reason);

    UpdateDictionary m_dictionary;
    UpdateConnection m_connection;
    UpdateDownloadView& m_view;
    UpdateLog m_log;
    std::string m_updateFolder;
    int m_percentStep = 0;
    int m_currentFile = 0;
    std::vector<char> m_arrived;  // written by the worker of that file only
    // Written by a worker, read once it has been joined.
    std::string m_failure;
    bool m_abandoned = false;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
};

}  // namespace plenk
