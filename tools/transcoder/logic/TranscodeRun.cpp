/*
 * Works through a list of jobs one at a time, driven by a timer on the window's thread. StartJob
 * gives a job to a worker thread, Tick polls the busy flag, and once it is clear FinishJob
 * collects the result and either starts the next job or ends the run. The view is called from
 * these methods and not from the worker.
 */
#include "tools/transcoder/logic/TranscodeRun.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"

namespace plenk {

// With 3 jobs this gives 33, 66 and then 100. The first test also keeps a count of 0 away from the
// division.
int OverallPercent(int finishedJobs, int jobCount)
{
    if (jobCount <= 0 || finishedJobs >= jobCount) return 100;
    return (100 / jobCount) * finishedJobs;
}

TranscodeRun::TranscodeRun(TranscodeProgressView& view, std::vector<TranscodeJob> jobs, std::string encoder,
                           EncoderOutputSink sink)
    : m_view(view), m_jobs(std::move(jobs)), m_encoder(std::move(encoder)), m_sink(std::move(sink))
{
    // Jobs beyond the limit are dropped without a message.
    if (m_jobs.size() > kMaxJobs) m_jobs.resize(kMaxJobs);
}

TranscodeRun::~TranscodeRun()
{
    // Set before the join, or closing would wait for the whole conversion.
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
}

void TranscodeRun::Start()
{
    if (m_jobs.empty()) {
        m_ended = true;
        m_view.EndRun(false);
        return;
    }
    StartJob(0);
}

void TranscodeRun::StartJob(int job)
{
    m_currentJob = job;
    m_animationPos = 0;
    m_view.ShowJobStart(job, static_cast<int>(m_jobs.size()), m_jobs[job].name);
    m_jobs[job].state = TranscodeJobState::Transcoding;
    m_view.ShowJobState(job, TranscodeJobState::Transcoding);
    // Set before the thread starts: a worker that ended at once would otherwise clear the flag
    // first and leave the run busy for good.
    m_workerBusy = true;
    m_worker = std::thread([this, job] {
        // The worker has the job to itself until it clears m_workerBusy.
        TranscodeJobState result = TranscodeJobState::Failed;
        RunGuarded([&] { result = RunTranscodeJob(m_encoder, m_jobs[job], m_cancel, m_sink); },
                   "Transcoding " + m_jobs[job].input, PLENK_LOCATION("TranscodeRun"));
        // The plain result must be written before the atomic flag is cleared, since Tick reads it
        // as soon as the flag is false.
        m_workerResult = result;
        m_workerBusy = false;
    });
}

void TranscodeRun::Tick()
{
    if (m_ended) return;
    if (m_workerBusy) {
        // A sweep of 50 seconds that starts again.
        m_animationPos += 2;
        // The bar goes 0, 2 and so on up to 98, then back to 0; it shows activity, not real
        // progress.
        if (m_animationPos >= 100) m_animationPos = 0;
        m_view.ShowJobBar(m_animationPos);
        return;
    }
    FinishJob();
}

void TranscodeRun::FinishJob()
{
    // The worker must be joined before StartJob assigns a new thread to m_worker.
    if (m_worker.joinable()) m_worker.join();
    m_animationPos = 0;
    m_view.ShowJobBar(0);
    const int job = m_currentJob;
    m_jobs[job].state = m_workerResult;
    m_view.ShowJobState(job, m_workerResult);
    const int count = static_cast<int>(m_jobs.size());
    // The current job keeps its own result. If the second of four jobs was running, the third and
    // fourth become Cancelled. A cancel during the last job also ends the run as cancelled, even
    // if that job completed.
    if (m_cancel) {
        for (int later = job + 1; later < count; ++later) {
            m_jobs[later].state = TranscodeJobState::Cancelled;
            m_view.ShowJobState(later, TranscodeJobState::Cancelled);
        }
        m_ended = true;
        m_view.EndRun(true);
        return;
    }
    m_view.ShowOverall(OverallPercent(job + 1, count));
    if (job + 1 == count) {
        m_ended = true;
        m_view.EndRun(false);
        return;
    }
    StartJob(job + 1);
}

}  // namespace plenk
