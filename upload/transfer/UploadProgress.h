#pragma once
#include "core/settings/AgentSettings.h"
#include "upload/metadata/TransferFileArrays.h"
#include "upload/transfer/CancelAnswerWait.h"
#include "upload/transfer/ChunkUploadProgress.h"
#include "upload/transfer/PostedCalls.h"
#include "upload/transfer/UploadProgressView.h"
#include "upload/transfer/UploadTypes.h"
#include "upload/transfer/WindowWorker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plenk {

struct ConnectionSettings;
class UploadProgress;

// One upload's worker: transfers every file, reporting through the controller.
using UploadWorker = std::function<void(UploadProgress&)>;

// The workers of the four routes; a route without one fails every file.
// `holvenStart` checks the award folder before the HOLVEN worker starts: a
// message refuses the start (it is shown and nothing runs), empty lets it go on.
struct UploadWorkers {
    UploadWorker chunked, socket, zeph, holven;
    std::function<std::string(const UploadProgress&)> holvenStart;
};

// HOLVEN, else ZEPH (the edition flags), else chunked when a proxy host and
// port are set, else the socket servers.
UploadPath ChooseUploadPath(const AgentSettings& settings, const ConnectionSettings& connection);

// What the caller hands the window: the files and how they are uploaded.
struct UploadJob {
    const TransferFileArrays* arrays = nullptr;  // outlives the window
    int fileCount = 0;                           // 1 to 100
    bool releaseFlag = false;                    // the files make a release (or order)
    std::string releaseTitle;
};

// The upload transfer window's logic: rows, bars, texts, timers, the route's
// worker and the end sequences. No toolkit. The worker runs on a thread of
// its own and reports through the worker calls below, which are handed to
// the window's thread; every other call comes on the window's thread. The
// window never ends while the worker runs.
class UploadProgress final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr char kCancelQuestion[] = "Are you sure you want to cancel all uploads?";
    static constexpr int kEndDelayMs = 1500;

    UploadProgress(UploadProgressView& view, const AgentSettings& settings, UploadJob job, UploadWorkers workers,
                   UploadPath path, Clock clock = std::chrono::steady_clock::now);
    ~UploadProgress();
    UploadProgress(const UploadProgress&) = delete;
    UploadProgress& operator=(const UploadProgress&) = delete;

    // ---- Window's thread ----
    // Fills the rows, makes the upload GUID and starts the route's worker.
    void Start();
    void OnTimer(int id);
    // The Cancel button (and Escape while the worker runs): asks, then sets the cancel flag.
    void OnCancelUploads();
    bool WorkerRunning() const { return m_worker.Running(); }
    void RunPosted();
    bool Ended() const { return m_ended; }

    // ---- Worker's thread (any thread) ----
    const AgentSettings& Settings() const { return m_settings; }
    const TransferFileArrays& Arrays() const { return *m_job.arrays; }
    int FileCount() const { return m_job.fileCount; }
    bool ReleaseFlag() const { return m_releaseFlag; }
    const std::string& ReleaseTitle() const { return m_job.releaseTitle; }
    const std::string& UploadGuid() const { return m_uploadGuid; }
    bool CancelRequested() const { return m_cancel; }
    // The user cancelled at least kCancelAnswerWait ago: the answers to what
    // the cancel sends (aborts) are given up. Never a commit's answer.
    bool CancelAnswerWaitOver() const { return m_cancelAnswerWait.Over(); }
    ChunkUploadProgress& ChunkProgress() { return m_chunk; }

    // True once: the release (or order) metadata is still to be sent.
    bool TakeReleaseMetadataPending() { return m_releaseMetadataPending.exchange(false); }
    void SetCurrentFile(int index) { m_currentFile = index; }
    int CurrentFile() const { return m_currentFile; }
    void SetFileResult(int index, int result);
    // After a cancel nothing more reaches the service: file `index` is marked
    // Cancelled with `result` and true returned; false while no cancel came.
    bool CancelledBeforeStart(int index, int result);
    // Tells the service the asset's upload ends uncommitted; a refusal is
    // logged. After a cancel its answer is awaited only until the cancel's
    // answer wait is over.
    void AbortAsset(const std::string& assetGuid) const;
    // File `index` failed (counted, result 2, row `row`) and its asset is
    // aborted; `stop` sets the stop flag.
    void FailAndAbort(int index, const std::string& assetGuid, bool stop, UploadFileState row = kFileFailed);
    // File `index` was cancelled (result 4) and its asset is aborted.
    void CancelAndAbort(int index, const std::string& assetGuid);
    // Runs `registration`, the calls that announce file `index` to the
    // service, so that the user's cancel cuts its web call under way; an
    // exception in it is logged as a failure of the pre-upload steps.
    // Cancelled: the file was marked cancelled here, its asset aborted when
    // the cut call may have reached the service (the abort is never cut).
    // Failed: the caller fails the file.
    enum class Registration { Registered, Cancelled, Failed };
    Registration RegisterFile(int index, const std::string& assetGuid, const std::function<bool()>& registration);
    // The service refused file `index`'s commit: failed, counted, stop flag set.
    void CommitRefused(int index);
    // While one lives, file `index`'s commit is on its way: a cancel then
    // shows its row "Cancelling..." until the commit's answer counts the file.
    class CommitUnderWay final {
    public:
        CommitUnderWay(UploadProgress& progress, int index) : m_progress(progress) { progress.m_committing = index; }
        ~CommitUnderWay() { m_progress.m_committing = -1; }
        CommitUnderWay(const CommitUnderWay&) = delete;
        CommitUnderWay& operator=(const CommitUnderWay&) = delete;

    private:
        UploadProgress& m_progress;
    };
    // File `index`'s commit went out and no answer came: the service may hold
    // it committed. Never sent again nor aborted: the file counts as a
    // failure, its row says it may be uploaded, and the log names it.
    void CommitUnconfirmed(int index, const std::string& assetGuid);
    // How a commit run by SendCommit went. NotSent: the user cancelled before
    // its request had wholly gone out (the caller cancels the file).
    // Unanswered: it went out and no answer came (CommitUnconfirmed).
    // Answered: the commit's own result tells.
    enum class CommitSending { Answered, NotSent, Unanswered };
    // Runs file `index`'s commit, a web call. A cancel cuts it until its
    // request has wholly gone out (connecting included). Once sent, its
    // answer is awaited under the ordinary time-outs whatever the user does:
    // the service keeps what it committed, so the answer decides the file.
    CommitSending SendCommit(int index, const std::function<void()>& commit);
    // One file's upload: an exception in it is logged and fails the file
    // through `fail`, and the upload goes on with the next.
    void RunFile(int index, const std::function<void()>& upload, const std::function<void()>& fail);
    void CountFailure() { ++m_failures; }
    int Failures() const { return m_failures; }
    void SetStopFlag() { m_stop = true; }
    // Adds "<id>," to the release's list; an empty id is left out.
    void AppendMediaId(const std::string& mediaId);

    // Shown on the window's thread, in call order.
    void ShowFileStart(int index);
    void SetFileState(UploadFileState state, int row);
    void ShowCurrentFile(const std::string& artist, const std::string& title);
    void ShowFilePercent(int index, int percent);
    void ShowTimeRemaining(std::int64_t total, std::int64_t done, std::int64_t bytes, double seconds);
    void ShowRate(const std::string& text);
    void FinishFileProgress();
    void ShowResultBalloon(int kind, const std::string& title, const std::string& artist);
    void StartChunkPoll();
    // The program's message box, from the worker's thread only: it waits
    // until the user closed the box (or the window goes).
    void ShowMessage(const std::string& text);

    // After the end (the worker has ended). A file left without a result
    // (the worker failed or could not start) ends failed.
    const std::array<int, kMaxTransferFiles>& FileUploadResults() const { return m_results; }
    std::string MediaIdList() const;
    // The release commit went out and got no answer (it failed on the way or
    // timed out): the service may still have made the release.
    bool ReleaseCommitUnanswered() const { return m_releaseUnanswered; }
    // The `FileUploadResults` entry of a failed file on this window's route.
    int FailedFileResult() const;

private:
    void Post(std::function<void()> call);
    void StartUpload();
    void StartZephUpload();
    void StartHolvenUpload();
    void StartAwardWorker(const UploadWorker& worker);
    void StartWorker(const UploadWorker& worker);
    void ApplyFileState(UploadFileState state, int row);
    void AnimateRow();
    void ChunkPoll();
    void ShowTimeRemainingFromPercent(double percent);
    void ApplyFinishFileProgress(int index);
    void JoinWorker();
    // The modal result; a failed file wins over a cancel.
    int TakeResult();
    void NonAwardEnd();
    void CancelEnd();
    void AwardEnd();
    // The HOLVEN end's release commit: whenever a file was committed with a
    // media ID, whatever ended the run; after a full run also when not every
    // file failed, after a cancel or a stop when any file was committed.
    bool ReleaseCommitDue(bool cancelled, bool stopped) const;
    // On the release worker: CommitRelease with the media IDs collected.
    void CommitTheRelease();
    void FailUnsentFiles();
    void End(int result, int delayMs);

    UploadProgressView& m_view;
    const AgentSettings& m_settings;
    UploadJob m_job;
    UploadWorkers m_workers;
    UploadPath m_path;
    Clock m_clock;

    std::string m_uploadGuid;
    std::atomic<bool> m_releaseFlag;
    std::atomic<bool> m_releaseMetadataPending{false};
    std::atomic<bool> m_cancel{false};
    CancelAnswerWait m_cancelAnswerWait;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_committing{-1};  // the file whose commit is on its way, else -1
    std::atomic<int> m_currentFile{0};
    std::atomic<int> m_failures{0};
    std::array<int, kMaxTransferFiles> m_results{};
    mutable std::mutex m_mediaMutex;
    std::string m_mediaIds;
    ChunkUploadProgress m_chunk;
    std::chrono::steady_clock::time_point m_startTime;

    bool m_ended = false;
    int m_rowAnimation = 0;

    bool m_awardEnding = false;
    std::atomic<bool> m_releaseRefused{false};
    std::atomic<bool> m_releaseUnanswered{false};

    PostedCalls m_posted;
    WindowWorker m_worker;
    // The HOLVEN end's release commit, so the window's thread never waits for the service.
    WindowWorker m_releaseWorker;
    // A worker waiting for its message box; the destructor releases it.
    std::mutex m_messageMutex;
    std::condition_variable m_messageClosed;
    bool m_closing = false;
};

}  // namespace plenk
