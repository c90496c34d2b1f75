/*
 * Runs one SFTP transfer on its own thread and turns its result into notices. Start hands the spec
 * and callback to Run, which calls the transfer function and reports through the callback. Control
 * and the destructor stop it through `m_cancel`, while `m_ended`, guarded by `m_mutex`, tells
 * waiters that the last notice is out.
 */
#include "platform/ssh/SftpJob.h"

#include <exception>
#include <string>

namespace plenk::platform::ssh {
namespace {
std::atomic<unsigned> g_jobCount{0};
}

SftpJob::~SftpJob()
{
    if (!m_thread.joinable()) return;
    m_cancel = true;
    m_thread.join();
}

SftpJob::SftpJob() : m_id("sftp-job-" + std::to_string(++g_jobCount)) {}

void SftpJob::Start(SftpJobSpec spec, SftpJobCallback callback)
{
    m_thread = std::thread(&SftpJob::Run, this, std::move(spec), std::move(callback));
}

void SftpJob::Control(int code)
{
    if (code == kJobControlCancel) m_cancel = true;
}

bool SftpJob::WaitUntilEnded(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_endedSignal.wait_for(lock, timeout, [this] { return m_ended; });
}

void SftpJob::Run(SftpJobSpec spec, SftpJobCallback callback)
{
    bool started = false;
    auto progress = [&](const SftpProgress& p) {
        started = true;
        callback({kJobProgress, p, {}});
    };
    SftpResult result;
    try {
        if (spec.direction == SftpDirection::Put)
            result = SftpPut(spec.endpoint, spec.options, spec.localPath, spec.remotePath, m_cancel, progress);
        else if (spec.sink)
            result =
                SftpGetInto(spec.endpoint, spec.options, spec.remotePath, spec.sink, spec.localPath, m_cancel, progress);
        else
            result = SftpGet(spec.endpoint, spec.options, spec.remotePath, spec.localPath, m_cancel, progress);
    } catch (const std::exception& error) {
        // Fails this job, not the program; the caller logs the text.
        result = {SftpOutcome::Failed, std::string("unexpected error: ") + error.what()};
    }
    SftpJobNotice end;
    if (result.outcome == SftpOutcome::Done) {
        end.code = kJobDone;
    } else {
        // A refused key, met before the first progress notice, ends as kJobFailed; a break after a
        // notice, or a cancel at whatever point, ends as kJobError.
        end.code = (started || result.outcome == SftpOutcome::Cancelled) ? kJobError : kJobFailed;
        end.error = result.error;
    }
    callback(end);
    {
        // Set only after the callback has returned, so a waiter cannot overtake the last notice.
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_endedSignal.notify_all();
}

}  // namespace plenk::platform::ssh
