#pragma once
#include "tools/transcoder/logic/TranscodeJobRunner.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace plenk {

// What the progress window shows of a run; every call comes on the window's
// thread.
class TranscodeProgressView {
public:
    virtual ~TranscodeProgressView() = default;
    virtual void ShowJobState(int job, TranscodeJobState state) = 0;
    // A job starts: caption, tray tooltip, current file, the job's bar at 0.
    virtual void ShowJobStart(int job, int jobCount, const std::string& name) = 0;
    virtual void ShowJobBar(int position) = 0;
    virtual void ShowOverall(int percent) = 0;
    // The run is over: every job ended, or the user cancelled.
    virtual void EndRun(bool cancelled) = 0;
};

// The whole run's percentage after `finishedJobs` of `jobCount`:
// (100 / jobCount, rounded down) x finishedJobs, 100 after the last job.
int OverallPercent(int finishedJobs, int jobCount);

// A run of transcode jobs, strictly one after the other, each on a worker
// thread. The window's one-second timer calls Tick: while a job runs it
// moves the job's bar on; once the job has ended it shows the job's state and
// the overall percentage and starts the next job, or ends the run.
class TranscodeRun final {
public:
    static constexpr int kMaxJobs = 100;

    TranscodeRun(TranscodeProgressView& view, std::vector<TranscodeJob> jobs, std::string encoder,
                 EncoderOutputSink sink = {});
    ~TranscodeRun();
    TranscodeRun(const TranscodeRun&) = delete;
    TranscodeRun& operator=(const TranscodeRun&) = delete;

    void Start();
    void Tick();
    // Ends the running encoder; the jobs not started yet are cancelled and the
    // run ends at the next tick after the encoder has gone.
    void Cancel() { m_cancel = true; }

    bool CancelRequested() const { return m_cancel; }
    bool Ended() const { return m_ended; }
    bool JobRunning() const { return m_workerBusy; }
    int CurrentJob() const { return m_currentJob; }
    // Read once the run has ended (no worker then).
    const std::vector<TranscodeJob>& Jobs() const { return m_jobs; }

private:
    void StartJob(int job);
    void FinishJob();

    TranscodeProgressView& m_view;
    std::vector<TranscodeJob> m_jobs;
    std::string m_encoder;
    EncoderOutputSink m_sink;
    std::thread m_worker;
    std::atomic<bool> m_workerBusy{false};
    std::atomic<bool> m_cancel{false};
    TranscodeJobState m_workerResult = TranscodeJobState::Queued;  // written by the worker before it clears busy
    int m_currentJob = 0;
    int m_animationPos = 0;
    bool m_ended = false;
};

}  // namespace plenk
