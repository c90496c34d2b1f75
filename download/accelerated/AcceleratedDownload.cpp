/*
 * Fetches one file through an SFTP job on the job's own thread, while the calling thread waits and
 * shows progress. Transfer opens the local target and DownloadViaAspera starts the job; its
 * notices reach OnTransferNotification, which fills m_status and sets job_event at the end, and
 * WaitForJob sleeps on that event. The job writes into a target that is local to Transfer, so
 * EndJob has to come before the target is closed.
 */
#include "download/accelerated/AcceleratedDownload.h"

#include "core/log/Log.h"
#include "core/transfer/AcceleratedLink.h"
#include "core/transfer/LocalTarget.h"

#include <cstdlib>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";

// Steady clock ticks, which changes of the system time do not move. WaitForJob converts its
// time-out to the same unit before comparing.
std::chrono::steady_clock::rep Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

// Empty for a kind without a folder, which DownloadViaAspera turns into a failed transfer.
std::string AsperaRemotePath(int metaTypeId, const std::string& serverFileName)
{
    if (metaTypeId == 1 || metaTypeId == 15) return "/Audio/" + serverFileName;
    if (metaTypeId == 1642 || metaTypeId == 16) return "/Video/" + serverFileName;
    return {};
}

// Narrower than AsperaRemotePath: kinds 1 and 15 have a remote path but do not take this route.
bool UsesAsperaRoute(const TransferSession& session, int metaTypeId)
{
    return session.acceleratedPermitted && (metaTypeId == 1642 || metaTypeId == 16);
}

AcceleratedDownloadOptions DefaultAcceleratedOptions(const std::string& homeFolder)
{
    AcceleratedDownloadOptions options;
    const AcceleratedKnownHosts knownHosts = AcceleratedKnownHostsOf(homeFolder);
    options.knownHostsFile = knownHosts.programFile;
    options.userKnownHostsFile = knownHosts.userFile;
    return options;
}

// `cancel` is kept by reference and must outlive this object; `progress` may be null, and then
// nothing is shown.
AcceleratedDownload::AcceleratedDownload(TransferSession session, CancelToken& cancel,
                                         AcceleratedDownloadOptions options, TransferProgressSink* progress)
    : m_session(std::move(session)), m_cancel(cancel), m_options(std::move(options)), m_progress(progress)
{
}

AcceleratedDownload::~AcceleratedDownload()
{
    // Transfer normally leaves no job behind, so this matters when an exception ended it early.
    if (m_job) m_job->Control(platform::ssh::kJobControlCancel);
}

TransferResult AcceleratedDownload::Transfer(const TransferFile& file)
{
    // A cancel confirmed while no transfer ran belongs to no job: it must not
    // cancel this one.
    m_cancel.Clear();
    // Cleared first, so an early return does not leave the previous file's MD5 in place.
    m_receivedMd5.clear();
    LocalTarget target(file.localPath, file.fileSize, LocalTarget::Start::Fresh);
    if (!target.ready()) return TransferResult::Failed;
    target.DecryptInto(file.plainPath, m_session.decryptPassPhrase);
    DownloadViaAspera(file, target);
    if (!WaitForJob()) {
        // The job fell silent: give it up, so the delivery falls back.
        m_jobEnded = true;
        m_status.result = TransferResult::Failed;
        WriteLogError("CDLGDOWNLOAD: accelerated job " + m_jobId + " sent nothing within the time-out\n",
                      PLENK_LOCATION(kUnit));
        if (m_job) m_job->Control(platform::ssh::kJobControlCancel);
    }
    TransferResult result = m_status.result;
    if (result == TransferResult::Done) ShowDownloadPercent();  // the last figures, 100 %
    // This result was decided here, on a progress or error notice; the job has to be told to stop
    // as well.
    if (result == TransferResult::Cancelled && m_job) m_job->Control(platform::ssh::kJobControlCancel);
    EndJob();  // the job no longer writes to the target
    ResetAsperaStatus();
    // Close gets the transfer's result and gives back the final one, which is what the caller
    // sees. The MD5 is read after it.
    result = target.Close(result);
    m_receivedMd5 = target.Md5();
    return result;
}

void AcceleratedDownload::DownloadViaAspera(const TransferFile& file, LocalTarget& target)
{
    // An earlier job must be gone before the status and the pacer it uses are reset.
    EndJob();
    m_status.result = TransferResult::FileError;
    m_status.elapsed_time = 0;
    // Must come before the job starts: an event still set from the last transfer would end
    // WaitForJob at once.
    m_status.job_event.Reset();
    m_jobEnded = false;
    // Starts the silence time-out now, so it also covers a job that never sends a notice.
    m_lastNotice = Now();

    std::string remotePath = AsperaRemotePath(file.metaTypeId, file.serverFileName);
    if (remotePath.empty()) {
        // A notice made here takes the same way as a real failure: it is logged, the result
        // becomes Failed and the event is set, so WaitForJob returns without a job.
        OnTransferNotification(
            {platform::ssh::kJobFailed, {}, "no remote folder for media kind " + std::to_string(file.metaTypeId)});
        return;
    }

    platform::ssh::SftpJobSpec spec;
    spec.direction = platform::ssh::SftpDirection::Get;
    const AcceleratedEndpoint& endpoint = m_session.acceleratedDownload;
    spec.endpoint = {endpoint.host, endpoint.user, endpoint.keyIdentity, endpoint.keyPassphrase};
    spec.remotePath = remotePath;
    spec.localPath = file.localPath;
    // Through the target, so its MD5 and decryption follow the bytes.
    spec.sink = [&target](const char* data, std::size_t size) { return target.Append(data, size); };
    spec.options.knownHostsFile = m_options.knownHostsFile;
    spec.options.userKnownHostsFile = m_options.userKnownHostsFile;
    spec.options.connectTimeout = m_options.connectTimeout;
    spec.options.stallTimeout = m_options.stallTimeout;
    // A negative size sets no limit.
    if (file.fileSize >= 0) spec.options.getSizeLimit = static_cast<std::uint64_t>(file.fileSize);
    m_pacer.reset();
    if (m_session.acceleratedBytesPerSecond > 0) {
        m_pacer = std::make_unique<RatePacer>(static_cast<std::size_t>(m_session.acceleratedBytesPerSecond));
        // The job gets a bare pointer, so m_pacer must stay until the job has ended. A rate of 0
        // or less means no pacing.
        spec.options.pacer = m_pacer.get();
    }
    m_job = std::make_unique<platform::ssh::SftpJob>();
    // The id is known before the job's thread runs: its notices log it.
    m_jobId = m_job->id();
    WriteLogDebug("CDLGDOWNLOAD: accelerated job " + m_jobId + ": " + remotePath + " from " + endpoint.user + "@" +
                      endpoint.host + "\n",
                  PLENK_LOCATION(kUnit));
    m_job->Start(std::move(spec),
                 [this](const platform::ssh::SftpJobNotice& notice) { OnTransferNotification(notice); });
}

void AcceleratedDownload::OnTransferNotification(const platform::ssh::SftpJobNotice& notice)
{
    // The first end counts, whether it came from a notice or from the time-out in Transfer.
    if (m_jobEnded) return;  // the job's end was already taken
    m_lastNotice = Now();
    auto end = [this](TransferResult result) {
        // The result is stored before the event is set, so the woken thread finds it in place.
        m_status.result = result;
        m_jobEnded = true;
        m_status.job_event.Set();
    };
    switch (notice.code) {
        case platform::ssh::kJobProgress:
            // A cancel takes effect at the next progress or error notice. A job that reports
            // kJobDone first still counts as Done.
            if (m_cancel.requested()) {
                end(TransferResult::Cancelled);
                return;
            }
            m_status.bytes_written = notice.progress.bytes;
            m_status.file_size = notice.progress.size;
            m_status.elapsed_time = notice.progress.elapsedMs;
            m_status.percent = TransferPercent(static_cast<std::int64_t>(notice.progress.bytes),
                                               static_cast<std::int64_t>(notice.progress.size));
            return;
        case platform::ssh::kJobDone:
            end(TransferResult::Done);
            return;
        case platform::ssh::kJobError:
            // An error after a cancel request is taken as its consequence and not logged as a
            // failure; kJobFailed stays a failure even then.
            if (m_cancel.requested()) {
                end(TransferResult::Cancelled);
                return;
            }
            [[fallthrough]];
        case platform::ssh::kJobFailed:
            WriteLogError("CDLGDOWNLOAD: accelerated job " + m_jobId + " failed: " + notice.error + "\n",
                          PLENK_LOCATION(kUnit));
            end(TransferResult::Failed);
            return;
        default:
            return;
    }
}

bool AcceleratedDownload::WaitForJob()
{
    const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_options.jobTimeout).count();
    // Each round without the event lasts one progressInterval and refreshes the display. The
    // time-out runs from the last notice, not from the start, so a long download goes on as long
    // as notices keep coming.
    while (!m_status.job_event.WaitFor(m_options.progressInterval)) {
        ShowDownloadPercent();
        if (Now() - m_lastNotice > timeout) return false;
    }
    return true;
}

void AcceleratedDownload::EndJob()
{
    if (!m_job) return;
    // The job's thread ends soon after its last notice (or a cancel); its
    // transfer is bounded by the stall time-out either way.
    if (!m_job->WaitUntilEnded(m_options.stallTimeout + std::chrono::seconds(5)))
        WriteLogError("CDLGDOWNLOAD: accelerated job " + m_jobId + " is slow to end\n", PLENK_LOCATION(kUnit));
    m_job.reset();
}

void AcceleratedDownload::ShowDownloadPercent()
{
    if (!m_progress) return;
    const std::int64_t elapsed = m_status.elapsed_time;
    const std::uint64_t bytes = m_status.bytes_written;
    // The estimate is renewed after at least 2000 ms of job time, the percentage on each call.
    // With 4000 ms and 1,000,000 bytes at the last estimate and 6500 ms and 3,500,000 now, it is
    // computed from 2,500,000 bytes in 2 seconds, as 2500 / 1000 is cut to 2. The threshold also
    // keeps the seconds from being 0.
    if (elapsed >= m_lastElapsed + 2000) {
        auto texts = ComputeTransferEstimate(
            static_cast<std::int64_t>(bytes - m_lastBytes), static_cast<std::int64_t>(bytes),
            static_cast<std::int64_t>(m_status.file_size.load()), static_cast<int>((elapsed - m_lastElapsed) / 1000));
        m_progress->ShowEstimate(texts.timeText, texts.rateText);
        m_lastBytes = bytes;
        m_lastElapsed = elapsed;
    }
    m_progress->ShowPercent(m_status.percent);
}

// The last-shown figures go back to 0 together with the counters. Otherwise the next file's
// smaller byte count minus m_lastBytes would wrap around, and its first estimate would wait until
// it had run longer than this one.
void AcceleratedDownload::ResetAsperaStatus()
{
    m_status.bytes_written = 0;
    m_status.file_size = 0;
    m_status.percent = 0;
    m_lastBytes = 0;
    m_lastElapsed = 0;
}

}  // namespace plenk
