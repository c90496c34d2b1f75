#pragma once
#include "core/transfer/CancelToken.h"
#include "core/transfer/TransferEstimate.h"
#include "core/transfer/TransferRoute.h"
#include "core/transfer/TransferSession.h"
#include "platform/ssh/SftpJob.h"
#include "platform/sync/AutoResetEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace plenk {

class LocalTarget;

// The state of the one accelerated download that runs at a time: written by
// the job's notification thread, read by the progress display.
struct AsperaDownloadStatus {
    std::atomic<std::uint64_t> bytes_written{0};
    std::atomic<std::uint64_t> file_size{0};
    std::atomic<std::int64_t> elapsed_time{0};  // ms, as the job reports it
    std::atomic<int> percent{0};
    std::atomic<TransferResult> result{TransferResult::FileError};  // read after the event
    platform::AutoResetEvent job_event;
};

// "/Audio/<name>" for release or order audio, "/Video/<name>" for video,
// empty for any other media kind.
std::string AsperaRemotePath(int metaTypeId, const std::string& serverFileName);

// The accelerated route is for video only, and only with the permission.
bool UsesAsperaRoute(const TransferSession& session, int metaTypeId);

struct AcceleratedDownloadOptions {
    std::string knownHostsFile;      // <home>/data/config/known_hosts
    std::string userKnownHostsFile;  // ~/.ssh/known_hosts
    std::chrono::milliseconds connectTimeout{60000};
    std::chrono::milliseconds stallTimeout{60000};
    // The worker gives a job up when no notification came for this long;
    // the stall time-out of the transfer itself normally ends it first.
    std::chrono::milliseconds jobTimeout{120000};
    std::chrono::milliseconds progressInterval{2000};
};

// Defaults from the home folder and the user's own ssh folder.
AcceleratedDownloadOptions DefaultAcceleratedOptions(const std::string& homeFolder);

// The download window's accelerated route: sets a job up from the session,
// waits for its end on the transfer worker and shows its progress. The
// temporary file is written from its start; an encrypted delivery is
// hashed and decrypted while it arrives, as on the other routes.
class AcceleratedDownload final : public TransferRoute {
public:
    AcceleratedDownload(TransferSession session, CancelToken& cancel, AcceleratedDownloadOptions options,
                        TransferProgressSink* progress);
    ~AcceleratedDownload() override;
    AcceleratedDownload(const AcceleratedDownload&) = delete;
    AcceleratedDownload& operator=(const AcceleratedDownload&) = delete;

    // The worker's whole route for one file: failed means fall back. Waits
    // with a time-out and shows the progress meanwhile.
    TransferResult Transfer(const TransferFile& file) override;
    // Taken while the job wrote the file.
    std::string ReceivedMd5() const override { return m_receivedMd5; }

    const AsperaDownloadStatus& status() const { return m_status; }
    const std::string& jobId() const { return m_jobId; }

private:
    void DownloadViaAspera(const TransferFile& file, LocalTarget& target);
    void OnTransferNotification(const platform::ssh::SftpJobNotice& notice);
    void ShowDownloadPercent();
    void ResetAsperaStatus();
    // Waits for the job's event; false when the job fell silent too long.
    bool WaitForJob();
    void EndJob();

    TransferSession m_session;
    CancelToken& m_cancel;
    AcceleratedDownloadOptions m_options;
    TransferProgressSink* m_progress;
    std::string m_receivedMd5;
    AsperaDownloadStatus m_status;
    std::unique_ptr<platform::ssh::TransferPacer> m_pacer;
    std::unique_ptr<platform::ssh::SftpJob> m_job;
    std::string m_jobId;
    std::atomic<bool> m_jobEnded{false};  // the job's end was taken; later notices are dropped
    std::atomic<std::chrono::steady_clock::rep> m_lastNotice{0};
    // Bytes and elapsed time at the last rate update of the display.
    std::uint64_t m_lastBytes = 0;
    std::int64_t m_lastElapsed = 0;
};

}  // namespace plenk
