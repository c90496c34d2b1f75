#pragma once
#include "core/settings/AgentSettings.h"
#include "core/webservices/WebServiceResult.h"
#include "platform/ssh/SftpJob.h"
#include "upload/metadata/TransferFileArrays.h"
#include "upload/transfer/AsperaStaging.h"
#include "upload/transfer/AsperaTransferJob.h"
#include "upload/transfer/AsperaUploadRecord.h"
#include "upload/transfer/AsperaUploadStatus.h"
#include "upload/transfer/PostedCalls.h"
#include "upload/transfer/UploadProgressView.h"
#include "upload/transfer/UploadTypes.h"
#include "upload/transfer/WindowWorker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plenk {

// What the opener hands the accelerated upload window.
struct AsperaUploadJob {
    // Ordinary mode: the files of a release or order (FileAssetGuids filled).
    const TransferFileArrays* arrays = nullptr;  // outlives the window
    int fileCount = 0;                           // 1 to 100
    bool isRelease = false;
    std::string releaseTitle;
    std::string uploadToken;  // a new GUID for this upload (made here when empty)
    // Resume mode: the staged copies an earlier run left, each under its own
    // upload token and asset GUID, and the files its noted uploads never
    // staged; fileCount is their number. `records` are those uploads' notes:
    // a noted release is committed at the end with every media id it names.
    bool resumeMode = false;
    std::vector<StagedUpload> resume;
    std::vector<AsperaUploadRecord> records;
};

// The accelerated upload window's logic, without a toolkit. Files go one
// after the other: each is copied into the staging folder and put to the
// transfer host over SFTP on the job's thread, polled once a second,
// committed with the service, and its staged copy removed; after the last
// file the release is committed and the window ends. In ordinary mode a
// worker first registers every file's metadata with the service. Every call
// below comes on the window's thread; the service is called only from
// workers, and the window goes on when the answer comes. A file that is
// aborted, or whose commit got no answer, loses its staged copy, so it is
// never resumed.
class AsperaUploadProgress final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr char kCancelQuestion[] = "Are you sure you want to cancel all uploads?";
    static constexpr int kEndDelayMs = 500;

    AsperaUploadProgress(UploadProgressView& view, const AgentSettings& settings, AsperaUploadJob job,
                         AsperaUploadOptions options, Clock clock = std::chrono::steady_clock::now);
    // Cancels a running job and waits for every thread of the window.
    ~AsperaUploadProgress();
    AsperaUploadProgress(const AsperaUploadProgress&) = delete;
    AsperaUploadProgress& operator=(const AsperaUploadProgress&) = delete;

    // Fills the rows and starts the upload.
    void OnInitDialog();
    void OnTimer(int id);
    // The Cancel button, Escape and the close box: asks, and OK cancels the
    // running file and every later one.
    void OnCancelUploads();
    // Runs what the workers handed to the window's thread.
    void RunPosted();
    bool Ended() const { return m_ended; }

    int FileCount() const { return m_fileCount; }
    const std::string& UploadToken() const { return m_uploadToken; }
    const AsperaUploadStatus& Status() const { return m_status; }
    // Per file: 0 none yet, 1 uploaded, 2 failed, 4 cancelled, 8 unconfirmed.
    const std::array<int, kMaxTransferFiles>& FileUploadResults() const { return m_results; }
    // Per file: the staged copy's path while the file has one, else its source.
    const TransferTextArray& FilePaths() const { return m_paths; }
    // The release commit went out and got no answer (it failed on the way or
    // timed out): the service may still have made the release.
    bool ReleaseCommitUnanswered() const { return m_releaseUnanswered; }

private:
    void StartUpload();
    void PreUploadThread();

    void StartNextFile(int from);
    void UploadSelectedMedia(int i);
    void FinishStaging(int i, const std::string& stagedPath, bool copied, bool changed);
    void UploadStagedMedia(int i, const char* starter);
    void LaunchJob(int i, const std::string& localPath, const std::string& remotePath, const char* starter);
    // On the job's thread: only the status record is written.
    void OnTransferNotification(unsigned generation, const std::string& jobId,
                                const platform::ssh::SftpJobNotice& notice);
    void StopJob();

    void OnFileTick();
    void ShowProgress();
    void UpdateRateAndTimeLeft(double percent);
    void FileDone();
    // The commit's answer counts the file.
    void FileCommitted(int i, WebServiceResult answer, const std::string& mediaId);
    // File `i`'s commit went out and got no answer: the service may hold it,
    // so it is never sent again, and its staged copy is gone.
    void FileUnconfirmed(int i);
    // File `i`, never committed, is cancelled: aborted with every later file,
    // its staged copy removed.
    void FileNotCommitted(int i);
    void FileCancelled();
    void FileFailed(UploadFileState row = kFileFailed);
    void NextFileAfter();
    void CancelLaterFiles(int from);
    void FailUnsentFiles();
    void ShowFileDoneProgress();
    void ShowResultBalloon(UploadFileState kind, int i);
    void SetRowState(UploadFileState state, int row);
    void AnimateRow();
    // Removes the staged copies of `files` and aborts them with the service,
    // then `then`. The aborts share one short wait for their answers; those not
    // answered by then are logged and given up.
    void AbortFiles(std::vector<int> files, std::function<void()> then);
    void CommitReleaseAndClose();
    // Commits the releases still due from the `next`-th on, one after the other.
    void CommitReleasesFrom(std::size_t next, bool allCommitted, int releaseId);
    void Close(bool releaseCommitted, int releaseId);

    // The note of the upload file `i` belongs to; null when there is none.
    AsperaUploadRecord* RecordOf(int i);
    // Ordinary mode, once the files are registered: the upload's note.
    void NoteRegisteredFiles();

    // `call` on the service worker; `then` on the window's thread once it has ended.
    void CallService(std::function<void()> call, std::function<void()> then);
    void TakeServiceAnswer();

    UploadProgressView& m_view;
    const AgentSettings& m_settings;
    AsperaUploadJob m_job;
    AsperaUploadOptions m_options;
    Clock m_clock;
    const int m_fileCount;
    std::string m_uploadToken;
    std::string m_contactXml;

    // Per file: where it goes and what it shows; the path it was handed
    // (m_sources) and the one it is sent from (m_paths, its staged copy).
    TransferTextArray m_tokens, m_guids, m_titles, m_artists, m_extensions, m_sources, m_paths;
    std::array<std::int64_t, kMaxTransferFiles> m_sizes{};  // as listed; -1 not known
    // Written by the metadata worker, read once it has ended.
    std::array<unsigned char, kMaxTransferFiles> m_ready{};
    std::array<int, kMaxTransferFiles> m_results{};
    std::atomic<int> m_failedCount{0};
    int m_cancelledCount = 0;

    AsperaUploadStatus m_status;
    std::atomic<bool> m_cancelRequested{false};
    bool m_releaseUnanswered = false;
    bool m_committing = false;  // a file's commit is on its way: it is awaited, whatever the user does
    // Cancel sent to the running job; the window's ticks wait for its end.
    bool m_cancelUnderWay = false;
    bool m_slowCancelLogged = false;
    std::chrono::steady_clock::time_point m_cancelClock;
    bool m_cancelAll = false;  // a file was cancelled: the later ones are not sent
    int m_cancelledFile = -1;  // cancelled and not yet aborted
    int m_currentFile = 0;
    bool m_uploadingShown = false;
    int m_rowAnimation = 0;
    std::string m_mediaIds;
    // What the uploads of this window did, noted on disk as it happens.
    std::vector<AsperaUploadRecord> m_records;
    struct ReleaseDue {
        std::string uploadToken;
        std::string mediaIds;
        int record = -1;  // in m_records
    };
    std::vector<ReleaseDue> m_releasesDue;
    bool m_resumedRelease = false;
    std::chrono::steady_clock::time_point m_fileClock, m_rateClock;
    bool m_ended = false;

    WindowWorker m_metadata;
    WindowWorker m_service;
    std::function<void()> m_afterService;
    std::thread m_stager;
    std::unique_ptr<platform::ssh::TransferPacer> m_pacer;
    std::unique_ptr<platform::ssh::SftpJob> m_transfer;  // the current file's job
    std::string m_jobId;
    std::atomic<unsigned> m_jobGeneration{0};

    PostedCalls m_posted;
};

}  // namespace plenk
