#pragma once
#include "platform/ssh/SftpTransfer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plenk::platform::ssh {

// Notification codes of a job, as the transfer window expects them.
enum SftpJobCode { kJobFailed = 2, kJobDone = 4, kJobProgress = 5, kJobError = 7 };
// Control codes a job accepts.
enum SftpJobControl { kJobControlCancel = 3 };

struct SftpJobNotice {
    int code = 0;
    SftpProgress progress;  // bytes, size and elapsed time of the job
    std::string error;      // for kJobFailed and kJobError
};

using SftpJobCallback = std::function<void(const SftpJobNotice&)>;

enum class SftpDirection { Get, Put };

struct SftpJobSpec {
    SftpDirection direction = SftpDirection::Get;
    SftpEndpoint endpoint;
    SftpOptions options;
    std::string remotePath;
    std::string localPath;
    // Get: where the bytes go instead of a file opened at `localPath` (which
    // then only names it in errors).
    SftpSink sink;
};

// One transfer on a thread of its own. The callback runs on that thread:
// progress notices, then exactly one of kJobDone, kJobError (the transfer
// broke off, or was cancelled) or kJobFailed (it never got going).
class SftpJob final {
public:
    // Cancels a job still running and waits for its thread.
    ~SftpJob();
    SftpJob(const SftpJob&) = delete;
    SftpJob& operator=(const SftpJob&) = delete;

    SftpJob();
    // Launches the job. A job object runs one job.
    void Start(SftpJobSpec spec, SftpJobCallback callback);
    // kJobControlCancel stops the transfer; other codes are ignored.
    void Control(int code);
    // True once the job's thread has sent its last notice and ended.
    bool WaitUntilEnded(std::chrono::milliseconds timeout);

    // The job's id text, fixed before it starts.
    const std::string& id() const { return m_id; }

private:
    void Run(SftpJobSpec spec, SftpJobCallback callback);

    const std::string m_id;
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex;
    std::condition_variable m_endedSignal;
    bool m_ended = false;
    std::thread m_thread;
};

}  // namespace plenk::platform::ssh
