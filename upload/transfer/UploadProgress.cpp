/*
 * Runs one upload from the window's side: picks the route, starts a background worker for it, and
 * turns the worker's reports into view updates. Worker calls touch the view through Post, and the
 * queued calls run on the window's timer ticks in RunPosted. The same ticks notice that the worker
 * has ended and choose the end: NonAwardEnd, CancelEnd or AwardEnd. Each of these fails the files
 * left without a result before TakeResult computes the window's answer. Cancel and stop flags,
 * per-file results, the failure count and the media id list are shared between the two sides.
 */
#include "upload/transfer/UploadProgress.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServiceFrame.h"
#include "core/webservices/WebServicesUpload.h"
#include "upload/transfer/RowStates.h"
#include "upload/transfer/TransferLogLocation.h"
#include "upload/transfer/UploadProgressTexts.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace plenk {
namespace {

constexpr int kRowAnimationMs = 500;
constexpr int kEndTimerMs = 500;
// Also the tick on which an award upload's end is noticed, since StartAwardWorker starts no
// kTimerEnd; such an end can therefore show up to about a second late.
constexpr int kCancelTimerMs = 1000;
constexpr int kChunkPollMs = 1000;

// Without a worker for its route the upload cannot run: the window's end
// fails every file.
void NoWorker(UploadProgress&)
{
    WriteLogError("DlgUploadProgress: No transfer route is available for this upload.", UploadProgressLocation());
}

}  // namespace

// The order decides when several conditions hold: with both flags at 1 the answer is Holven, and
// either flag wins over a proxy. A proxy counts only with host and port both filled, so a host
// without a port still gives Socket.
UploadPath ChooseUploadPath(const AgentSettings& settings, const ConnectionSettings& connection)
{
    if (settings.is_holven == 1) return UploadPath::Holven;
    if (settings.is_zeph == 1) return UploadPath::Zeph;
    if (!connection.proxy_host.empty() && !connection.proxy_port.empty()) return UploadPath::Chunked;
    return UploadPath::Socket;
}

// m_releaseFlag is read from m_job, as the parameter job has been moved from by then. Members are
// initialised in declaration order, so m_job must stay declared before m_releaseFlag.
UploadProgress::UploadProgress(UploadProgressView& view, const AgentSettings& settings, UploadJob job,
                               UploadWorkers workers, UploadPath path, Clock clock)
    : m_view(view),
      m_settings(settings),
      m_job(std::move(job)),
      m_workers(std::move(workers)),
      m_path(path),
      m_clock(std::move(clock)),
      m_releaseFlag(m_job.releaseFlag),
      m_posted(view),
      m_worker(view),
      m_releaseWorker(view)
{
    // The row loops index fixed-size arrays by file number, so the count is forced into their
    // range: -1 becomes 0, and anything above kMaxTransferFiles becomes that limit.
    m_job.fileCount = std::clamp(m_job.fileCount, 0, kMaxTransferFiles);
}

UploadProgress::~UploadProgress()
{
    // The window never goes while its worker writes into it.
    m_cancel = true;
    // Normally OnTimer passes the cancel on to the chunk state, but no tick can do so during
    // destruction.
    m_chunk.cancel = true;
    {
        std::lock_guard lock(m_messageMutex);
        // Releases a worker blocked in ShowMessage. Its message will not be shown any more, so
        // without this flag JoinWorker would wait for it forever. It is set under the mutex so
        // that the waiter cannot miss it between its check and its sleep.
        m_closing = true;
    }
    m_messageClosed.notify_all();
    JoinWorker();
}

void UploadProgress::Start()
{
    for (int row = 0; row < m_job.fileCount; ++row) {
        m_view.InsertRow(row, Arrays().FileArtists[row] + " - " + Arrays().FileTitles[row]);
        ApplyFileState(kFileQueued, row);
    }
    // Must be set before a worker starts, because the workers' abort and commit calls identify the
    // upload by it.
    m_uploadGuid = CreateGuidText();
    switch (m_path) {
        case UploadPath::Holven:
            StartHolvenUpload();
            break;
        case UploadPath::Zeph:
            StartZephUpload();
            break;
        default:
            StartUpload();
            break;
    }
}

// The start time and the chunk state are set before the worker starts, so it never sees them half
// prepared. Two timers watch this route: kTimerEnd for the normal end, kTimerCancel for passing on
// a cancel and ending after it. After a cancel, whichever ticks first once the worker is done ends
// the window.
void UploadProgress::StartUpload()
{
    m_releaseMetadataPending = true;
    m_startTime = m_clock();
    m_view.StartTrayAnimation();
    m_view.StartTimer(kTimerEnd, kEndTimerMs);
    if (m_path == UploadPath::Chunked) {
        m_chunk.Reset();
        StartWorker(m_workers.chunked);
    } else {
        StartWorker(m_workers.socket);
    }
    m_view.StartTimer(kTimerCancel, kCancelTimerMs);
}

void UploadProgress::StartZephUpload()
{
    m_releaseFlag = false;
    StartAwardWorker(m_workers.zeph);
}

void UploadProgress::StartHolvenUpload()
{
    // The check runs on the calling thread before anything else is started. A refusal leaves no
    // worker and no timer behind, so no end handling follows; an unset holvenStart counts as no
    // objection.
    if (m_workers.holvenStart) {
        const std::string refusal = m_workers.holvenStart(*this);
        if (!refusal.empty()) {
            // Nothing runs; the user leaves through the offered Close.
            m_view.ShowMessage(refusal);
            m_view.OfferClose();
            return;
        }
    }
    m_releaseFlag = true;
    m_releaseMetadataPending = true;
    StartAwardWorker(m_workers.holven);
}

void UploadProgress::StartAwardWorker(const UploadWorker& worker)
{
    m_startTime = m_clock();
    m_view.StartTrayAnimation();
    StartWorker(worker);
    m_view.StartTimer(kTimerCancel, kCancelTimerMs);
}

// An empty worker is replaced by NoWorker, which logs and returns at once. The next end tick then
// finds files without a result and fails them, so a missing route ends like any other upload that
// stopped early.
void UploadProgress::StartWorker(const UploadWorker& worker)
{
    UploadWorker work = worker ? worker : UploadWorker(NoWorker);
    m_worker.Start([this, work = std::move(work)] { work(*this); }, "DlgUploadProgress: The upload worker",
                   UploadProgressLocation());
}

void UploadProgress::JoinWorker()
{
    m_worker.Join();
    m_releaseWorker.Join();
}

// ---- Worker calls ----

void UploadProgress::Post(std::function<void()> call) { m_posted.Post(std::move(call)); }

void UploadProgress::RunPosted() { m_posted.Run(m_ended); }

// An index outside the array is dropped silently; the result is then simply not recorded.
void UploadProgress::SetFileResult(int index, int result)
{
    if (index >= 0 && index < kMaxTransferFiles) m_results[index] = result;
}

bool UploadProgress::CancelledBeforeStart(int index, int result)
{
    if (!CancelRequested()) return false;
    SetFileResult(index, result);
    SetFileState(kFileCancelled, index);
    return true;
}

// Cut by the cancel's answer wait and not by the cancel itself, since an abort is often sent
// because of a cancel. Failure is only logged: the file's result and row were already set by the
// caller.
void UploadProgress::AbortAsset(const std::string& assetGuid) const
{
    const ServiceCallCut givenUp([this] { return CancelAnswerWaitOver(); });
    if (AbortUploadNew(m_settings.agent_token, m_settings.contact_info_xml, m_uploadGuid, assetGuid) == Success) return;
    WriteLogError("WEBSERVICES: Failed to Abort Upload", UploadProgressLocation());
    if (givenUp.Cut())
        WriteLogError("DlgUploadProgress: The abort of asset " + assetGuid +
                          " was not answered before the cancel's wait ran out; the service may still hold it.",
                      UploadProgressLocation());
}

// Result and row are set before the abort, which is a service call and may take a while. With stop
// set, the stop flag is raised last, after the abort has returned.
void UploadProgress::FailAndAbort(int index, const std::string& assetGuid, bool stop, UploadFileState row)
{
    CountFailure();
    SetFileResult(index, kFileResultFailed);
    SetFileState(row, index);
    AbortAsset(assetGuid);
    if (stop) SetStopFlag();
}

// Unlike FailAndAbort this adds nothing to the failure count, so TakeResult can tell a cancelled
// file from a failed one.
void UploadProgress::CancelAndAbort(int index, const std::string& assetGuid)
{
    SetFileResult(index, kFileResultCancelled);
    SetFileState(kFileCancelled, index);
    AbortAsset(assetGuid);
}

// Runs the registration so that a user's cancel can cut it short. A registration that succeeded is
// reported as Registered even if a cancel came meanwhile, so the caller still has to look at the
// cancel itself. An exception counts as not registered: Cancelled if the call was cut, otherwise
// Failed.
UploadProgress::Registration UploadProgress::RegisterFile(int index, const std::string& assetGuid,
                                                          const std::function<bool()>& registration)
{
    bool registered = false, cut = false, reached = false;
    {
        // Lives only in this block: the abort further down is a service call too, and must not run
        // under a cut whose condition, the cancel, already holds.
        ServiceCallCut cutByCancel([this] { return CancelRequested(); });
        try {
            registered = registration();
        } catch (const std::exception&) {
            WriteLogError("DlgUploadProgress: Failure occured in the pre upload process.", UploadProgressLocation());
        }
        cut = cutByCancel.Cut();
        reached = cutByCancel.CutCallMayHaveReached();
    }
    if (registered) return Registration::Registered;
    if (!cut) return Registration::Failed;
    if (reached) {
        CancelAndAbort(index, assetGuid);
    } else {
        // Nothing of it reached the service: nothing to abort.
        SetFileResult(index, kFileResultCancelled);
        SetFileState(kFileCancelled, index);
    }
    return Registration::Cancelled;
}

void UploadProgress::CommitRefused(int index)
{
    SetFileResult(index, kFileResultFailed);
    SetFileState(kFileFailed, index);
    WriteLogError("WebServicesUpload: Failed to Commit Upload", UploadProgressLocation());
    CountFailure();
    SetStopFlag();
}

// Counted as a failure so the upload does not end as a full success, but stored under its own
// result code, and the stop flag is raised as for a refusal.
void UploadProgress::CommitUnconfirmed(int index, const std::string& assetGuid)
{
    SetFileResult(index, kFileResultUnconfirmed);
    SetFileState(kFileUnconfirmed, index);
    WriteLogError("DlgUploadProgress: The commit of file " + std::to_string(index + 1) + " (" + m_uploadGuid + "/" +
                      assetGuid +
                      ") went out but no answer came; the service may hold it committed, so it is neither sent "
                      "again nor aborted.",
                  UploadProgressLocation());
    CountFailure();
    SetStopFlag();
}

// A cancel can hold the commit back only until it is sent; after that the answer is awaited.
// NotSent therefore means the service never got the commit, while Unanswered leaves open whether
// it took effect, and the caller must treat the two differently.
UploadProgress::CommitSending UploadProgress::SendCommit(int index, const std::function<void()>& commit)
{
    if (CancelRequested()) return CommitSending::NotSent;
    const CommitUnderWay underWay(*this, index);
    const ServiceCallCut notAfterCancel([this] { return CancelRequested(); }, ServiceCallCut::Reach::BeforeSending);
    commit();
    if (notAfterCancel.Cut()) return CommitSending::NotSent;
    return notAfterCancel.CallUnanswered() ? CommitSending::Unanswered : CommitSending::Answered;
}

// Keeps one file's exception from ending the whole worker. Only std::exception is caught, and fail
// runs outside the try block, so whatever it throws reaches the caller.
void UploadProgress::RunFile(int index, const std::function<void()>& upload, const std::function<void()>& fail)
{
    try {
        upload();
    } catch (const std::exception& error) {
        WriteLogError("DlgUploadProgress: The upload of file " + std::to_string(index + 1) +
                          " ended with an unexpected error: " + error.what(),
                      UploadProgressLocation());
        fail();
    }
}

void UploadProgress::AppendMediaId(const std::string& mediaId)
{
    // An empty id would name no file in the release's list.
    if (mediaId.empty()) return;
    std::lock_guard lock(m_mediaMutex);
    // Each id carries its own trailing comma: "A" and then "B" give "A,B,".
    m_mediaIds += mediaId + ",";
}

std::string UploadProgress::MediaIdList() const
{
    std::lock_guard lock(m_mediaMutex);
    return m_mediaIds;
}

void UploadProgress::ShowFileStart(int index)
{
    const int count = m_job.fileCount;
    Post([this, index, count] {
        m_view.SetFileBar(0, CompleteText(0));
        m_view.SetCaption(UploadingCaptionText(index, count));
        m_view.SetTrayTooltip(TrayUploadingText(0, index, count));
    });
}

void UploadProgress::SetFileState(UploadFileState state, int row)
{
    Post([this, state, row] { ApplyFileState(state, row); });
}

// Window thread only; workers go through SetFileState. A true answer from ApplyRowState restarts
// the animation counter, so the row's bar begins again from zero.
void UploadProgress::ApplyFileState(UploadFileState state, int row)
{
    if (ApplyRowState(m_view, state, row, RowWindow::Web, kTimerRowAnimation, kRowAnimationMs)) m_rowAnimation = 0;
}

void UploadProgress::ShowCurrentFile(const std::string& artist, const std::string& title)
{
    Post([this, text = CurrentFileText(artist, title)] { m_view.SetCurrentFileLabel(text); });
}

void UploadProgress::ShowFilePercent(int index, int percent)
{
    if (percent <= 0) return;
    const int count = m_job.fileCount;
    Post([this, index, percent, count] {
        m_view.SetFileBar(percent, CompleteText(percent));
        const int overall = OverallPercent(index, percent, count);
        m_view.SetOverallBar(overall, CompleteText(overall));
        m_view.SetTrayTooltip(TrayUploadingText(percent, index, count));
    });
}

void UploadProgress::ShowTimeRemaining(std::int64_t total, std::int64_t done, std::int64_t bytes, double seconds)
{
    std::string text = TimeRemainingText(total, done, bytes, seconds);
    // No estimate yet leaves the last shown text in place.
    if (text.empty()) return;
    Post([this, text = std::move(text)] { m_view.SetTimeText(text); });
}

void UploadProgress::ShowRate(const std::string& text)
{
    Post([this, text] { m_view.SetRateText(text); });
}

void UploadProgress::FinishFileProgress()
{
    // Copied now, because the worker may have moved on to the next file by the time the window
    // runs the posted call.
    const int index = m_currentFile;
    Post([this, index] { ApplyFinishFileProgress(index); });
}

void UploadProgress::ApplyFinishFileProgress(int index)
{
    m_view.SetTimeText("Estimated Time Remaining: 00:00:00");
    m_view.SetRateText("Transfer Rate:");
    m_view.SetFileBar(100, CompleteText(100));
    const int overall = FinishedOverallPercent(index, m_job.fileCount);
    m_view.SetOverallBar(overall, CompleteText(overall));
    m_view.StopTimer(kTimerChunkPoll);
}

void UploadProgress::ShowResultBalloon(int kind, const std::string& title, const std::string& artist)
{
    if (!m_settings.show_ballon_alerts) return;
    Post([this, text = ResultBalloonText(kind, title, artist)] { m_view.ShowBalloon(text); });
}

void UploadProgress::StartChunkPoll()
{
    Post([this] { m_view.StartTimer(kTimerChunkPoll, kChunkPollMs); });
}

// Blocks the calling worker until the user has closed the message or the window is being
// destroyed. Never call it on the window's thread: that thread would wait for a posted call it has
// to run itself.
void UploadProgress::ShowMessage(const std::string& text)
{
    // Shared rather than a local variable, because the wait can end through m_closing while the
    // posted call still holds the flag.
    auto closed = std::make_shared<bool>(false);
    Post([this, text, closed] {
        m_view.ShowMessage(text);
        {
            std::lock_guard lock(m_messageMutex);
            *closed = true;
        }
        m_messageClosed.notify_all();
    });
    std::unique_lock lock(m_messageMutex);
    m_messageClosed.wait(lock, [&] { return *closed || m_closing; });
}

// ---- Window calls ----

void UploadProgress::OnCancelUploads()
{
    if (m_ended || !m_worker.Running()) return;
    if (!m_view.AskCancel(kCancelQuestion)) return;
    // The wait is started before the flag is raised, so a worker that sees the cancel finds the
    // wait already under way.
    m_cancelAnswerWait.Cancelled();
    m_cancel = true;
    // A commit on its way is awaited: the row says the cancel waits for it.
    if (const int committing = m_committing; committing >= 0) ApplyFileState(kFileCancelling, committing);
}

// Reading the worker's state first means that, when it reads as ended, RunPosted has drained its
// last updates before any end handling. Read afterwards, a worker could post and finish in
// between, and the window would close without showing that.
void UploadProgress::OnTimer(int id)
{
    // Read before the posted calls run: a worker that has ended posts nothing more.
    const bool running = m_worker.Running();
    RunPosted();
    if (m_ended) return;
    const bool award = m_path == UploadPath::Holven || m_path == UploadPath::Zeph;
    if (id == kTimerRowAnimation) AnimateRow();
    if (id == kTimerCancel && m_cancel) m_chunk.cancel = true;
    if (id == kTimerEnd && !award && !running) return NonAwardEnd();
    if (id == kTimerCancel && m_cancel && !award && !running) return CancelEnd();
    if (id == kTimerChunkPoll && !m_stop) ChunkPoll();
    if (id == kTimerCancel && award && !running) AwardEnd();
}

// Steps by 2 per tick: 2, 4 up to 98, then the fiftieth tick empties the bar. At 500 ms a tick,
// one sweep takes 25 seconds.
void UploadProgress::AnimateRow()
{
    m_rowAnimation += 2;
    if (m_rowAnimation < 100) {
        m_view.SetRowBar(m_currentFile, m_rowAnimation);
    } else {
        m_view.SetRowBar(m_currentFile, 0);
        m_rowAnimation = 0;
    }
}

void UploadProgress::ChunkPoll()
{
    if (ShowRunningPercent(m_view, m_chunk.percent, m_currentFile, m_job.fileCount,
                           [this](double done) { ShowTimeRemainingFromPercent(done); }))
        m_view.SetRateText(m_chunk.RateText());
}

// Elapsed time counts from the start of the whole upload, not of the current file, and is rounded
// to full seconds: 12.4 becomes 12.
void UploadProgress::ShowTimeRemainingFromPercent(double percent)
{
    const auto elapsed = std::chrono::duration<double>(m_clock() - m_startTime).count();
    const std::string text = TimeRemainingFromPercentText(std::llround(elapsed), percent);
    if (!text.empty()) m_view.SetTimeText(text);
}

// Call once per end: it clears the cancel flag and the failure count, so a second call would
// compute a different answer. A refused release outranks both cancel and failures.
int UploadProgress::TakeResult()
{
    const bool cancelled = m_cancel.exchange(false);
    // A refused release commit reads as the accelerated window reports it.
    const int result = m_releaseRefused ? int(kUploadReleaseNotCommitted)
                                        : UploadResultOf(m_failures, cancelled, m_job.fileCount, m_releaseFlag);
    m_failures = 0;
    return result;
}

// Once m_ended is set, later ticks of a timer still running do nothing more than leave OnTimer
// early.
void UploadProgress::End(int result, int delayMs)
{
    JoinWorker();
    m_ended = true;
    m_view.EndWindow(result, delayMs);
}

void UploadProgress::NonAwardEnd()
{
    // Has to come before TakeResult, which works from the failure count this call raises.
    FailUnsentFiles();
    m_view.RestoreTrayIcon();
    m_view.StopTimer(kTimerEnd);
    m_view.HideWindow();
    End(TakeResult(), 0);
}

void UploadProgress::CancelEnd()
{
    FailUnsentFiles();
    m_view.RestoreTrayIcon();
    m_view.StopTimer(kTimerCancel);
    m_view.HideWindow();
    m_view.DeleteAllRows();
    {
        std::lock_guard lock(m_mediaMutex);
        m_mediaIds.clear();
    }
    End(TakeResult(), kEndDelayMs);
}

// Spread over several ticks. The first one after the upload worker's end settles the files, hides
// the window and may start the release commit; ticks during the commit return at once; the first
// tick after it skips the settling, thanks to m_awardEnding, and closes the window.
void UploadProgress::AwardEnd()
{
    // The release commit runs on its own worker; a later tick takes its answer.
    if (m_releaseWorker.Running()) return;
    if (!m_awardEnding) {
        m_awardEnding = true;
        const bool cancelled = m_cancel, stopped = m_stop;
        // The worker has ended: one that stopped short of its last file (it could
        // not start, or failed) ends the window too, its unsent files failed.
        FailUnsentFiles();
        if (!cancelled && !stopped) m_view.SetTrayTooltip(TrayUploadingText(100, m_currentFile, m_job.fileCount));
        m_view.HideWindow();
        m_view.RestoreTrayIcon();
        ApplyFinishFileProgress(m_currentFile);
        if (ReleaseCommitDue(cancelled, stopped)) {
            m_releaseWorker.Start([this] { CommitTheRelease(); }, "DlgUploadProgress: The release commit",
                                  UploadProgressLocation());
            // A commit that is already over, or never got running, falls through and ends the
            // window in this same tick.
            if (m_releaseWorker.Running()) return;
        }
    }
    m_releaseWorker.Join();
    if (m_releaseWorker.Failed()) m_releaseRefused = true;  // no answer is no release
    m_view.StopTimer(kTimerCancel);
    m_view.DeleteAllRows();
    {
        std::lock_guard lock(m_mediaMutex);
        m_mediaIds.clear();
    }
    End(TakeResult(), kEndDelayMs);
}

// Relies on FailUnsentFiles having run, so that failures cover the unsent files too. With three
// files and two failures the release is committed, with three failures it is not. After a cancel
// or stop, at least one file must have a committed result.
bool UploadProgress::ReleaseCommitDue(bool cancelled, bool stopped) const
{
    if (m_path != UploadPath::Holven || !m_releaseFlag) return false;
    // A committed file is never left outside every release.
    if (!MediaIdList().empty()) return true;
    if (!cancelled && !stopped) return m_failures != m_job.fileCount;
    const auto end = m_results.begin() + std::min(m_job.fileCount, kMaxTransferFiles);
    return std::any_of(m_results.begin(), end, IsCommittedResult);
}

// Runs on the release worker. AwardEnd joins that worker before it reads m_releaseRefused, so the
// flag is final by then. A refusal and a missing answer both set it; only the log and
// m_releaseUnanswered keep them apart.
void UploadProgress::CommitTheRelease()
{
    int releaseId = -1;
    // Never cut: the service keeps a release it created, so only its answer tells.
    const ServiceCallCut uncut([] { return false; }, ServiceCallCut::Reach::BeforeSending);
    if (CommitRelease(m_settings.agent_token, m_settings.contact_info_xml, m_uploadGuid, MediaIdList(), releaseId) !=
        Success) {
        WriteLogError("WEBSERVICES: Failed to Commit Upload", UploadProgressLocation());
        m_releaseRefused = true;
        m_releaseUnanswered = uncut.CallUnanswered();
        if (m_releaseUnanswered)
            WriteLogError(
                "DlgUploadProgress: The release commit got no answer; the service may still have made "
                "the release.",
                UploadProgressLocation());
    }
}

// The socket route has its own code for a failed file; the other three routes share one.
int UploadProgress::FailedFileResult() const
{
    return m_path == UploadPath::Socket ? int(kSocketResultFailed) : int(kFileResultFailed);
}

// Call only once the upload worker has ended, as it writes the same results. Files that already
// have a result, cancelled ones included, are left alone, so a second call changes nothing. If
// five files were queued and the worker stopped after two, this adds three failures.
void UploadProgress::FailUnsentFiles()
{
    const int failed = FailedFileResult();
    for (int i = 0; i < m_job.fileCount && i < kMaxTransferFiles; ++i) {
        if (m_results[i] != kFileResultNone) continue;
        WriteLogError("DlgUploadProgress: The upload ended before file " + std::to_string(i + 1) + " was sent.",
                      UploadProgressLocation());
        m_results[i] = failed;
        CountFailure();
        ApplyFileState(kFileFailed, i);
    }
}

}  // namespace plenk
