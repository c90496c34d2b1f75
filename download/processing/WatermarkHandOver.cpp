/*
 * Gets a delivery's watermark text from the service, has the engine write a marked copy, and turns
 * the engine's asynchronous messages into one blocking result. Embed repeats EmbedWatermark; each
 * round installs a fresh sink, lets StartJob fetch the text and start the job, waits on the shared
 * signal, then has EndOfJob release the engine and judge the run. The engine's thread and the
 * waiting worker meet only in that signal, under its mutex. An expired token or an engine that
 * will not stop ends the rounds early.
 */
#include "download/processing/WatermarkHandOver.h"

#include "core/log/Log.h"
#include "core/util/NoSpaceNote.h"
#include "core/webservices/WebServicesDownload.h"
#include "watermark/QelDll/QelOutputPath.h"
#include "watermark/QelDll/QelStatusText.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";
// StartJob turns down a text of any other length before the engine sees it.
constexpr std::size_t kWatermarkTextLength = 32;

// What the engine's thread hands to the waiting worker for one attempt.
// Messages that arrive after the attempt gave up find it closed.
struct AttemptSignal {
    std::mutex mutex;
    std::condition_variable changed;
    // Set when the attempt begins, so a job that never reports still has a time from which its
    // silence is measured.
    std::chrono::steady_clock::time_point lastMessage = std::chrono::steady_clock::now();
    bool ended = false;
    bool finished = false;
    int status = 0;  // of an Error
    // Cleared under the mutex when the attempt is over; the sink then drops whatever still
    // arrives.
    bool open = true;
    std::function<void(int)> progress;
};

}  // namespace

bool WatermarkHandOver::Embed(const WatermarkRequest& request, const std::function<void(int)>& progress)
{
    // m_stuck is deliberately not reset with these: once a job has refused to stop, later calls
    // skip the loop and fail without touching the engine.
    m_expired = false;
    m_lastFailure = 0;
    m_lastOutputError = 0;
    for (int attempt = 0; attempt < kMaxAttempts && !m_stuck; ++attempt) {
        if (EmbedWatermark(request, progress)) return true;
        if (m_expired) return false;
    }
    // The library's cause, by its status; where the output failed, its path
    // and the system's reason (its status cannot tell a full disk from any
    // other failed write). Otherwise a disk that is full now is named beside it.
    std::string cause, diskNote;
    if (m_lastFailure != 0) {
        char code[16];
        // The cast shows the negative status as its 32-bit pattern: -1 becomes 0xFFFFFFFF. Ten
        // characters and the terminator fit the buffer.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(m_lastFailure));
        const std::string why = m_lastOutputError != 0
                                    ? MarkedCopyFailureText(request.input, request.output, m_lastOutputError)
                                    : QelFailureText(m_lastFailure, request.kind, request.input);
        cause = ": " + why + " (status " + code + ")";
    }
    if (m_lastOutputError == 0) diskNote = NoSpaceNote(FolderOfPath(request.output), 0);
    WriteLogError("CDLGDOWNLOAD: Watermark Failed through MAX_WATERMARK_FAIL_COUNT!" + cause + diskNote,
                  PLENK_LOCATION(kUnit));
    return false;
}

bool WatermarkHandOver::StartJob(const WatermarkRequest& request)
{
    std::string text;
    const WebServiceResult asked =
        CreateMediaValueWatermark(request.agentToken, text, request.mediaValueId, request.contactInfoXml);
    // Kept apart from other refusals because another attempt with the same token would gain
    // nothing; Embed sees m_expired and returns without the final error line.
    if (asked == TokenExpired) {
        m_expired = true;
        WriteLogInfo("CDLGDOWNLOAD: Watermark refused for an expired token: asked again after the next log-in.",
                     PLENK_LOCATION(kUnit));
        return false;
    }
    if (asked != Success || text.size() != kWatermarkTextLength) {
        WriteLogInfo("CDLGDOWNLOAD: Watermark Exception was thrown during Embeding Process.", PLENK_LOCATION(kUnit));
        return false;
    }
    // A payload the engine does not take would mark the file with something else.
    if (!m_engine.SetEncodedInformation(text)) {
        WriteLogInfo("CDLGDOWNLOAD: Watermark Failed To Set Encoder.", PLENK_LOCATION(kUnit));
        return false;
    }
    if (!m_engine.InitFileCodec()) {
        WriteLogInfo("CDLGDOWNLOAD: Watermark Failed To Initialize File Codec.", PLENK_LOCATION(kUnit));
        return false;
    }
    m_engine.RunFileEncode(request.input, request.output, request.kind, 44100, 2);
    return true;
}

bool WatermarkHandOver::EmbedWatermark(const WatermarkRequest& request, const std::function<void(int)>& progress)
{
    // Shared with the sink, because a job that would not stop can still report after this method
    // has returned.
    auto signal = std::make_shared<AttemptSignal>();
    signal->progress = progress;
    // Installed before StartJob, so that even a job that ends at once finds this attempt's signal.
    m_engine.SetSink([signal](WatermarkMessage message, int value) {
        std::lock_guard lock(signal->mutex);
        if (!signal->open) return;
        signal->lastMessage = std::chrono::steady_clock::now();
        if (message == WatermarkMessage::Progress) {
            // Runs on the engine's thread with the mutex held, so the callback must be short and
            // must not wait for the worker.
            if (signal->progress) signal->progress(value);
            return;
        }
        signal->ended = true;
        signal->finished = message == WatermarkMessage::Finished;
        if (!signal->finished) signal->status = value;
        signal->changed.notify_all();
    });

    bool started = false;
    // An exception leaves started false and so costs one attempt instead of leaving Embed.
    try {
        started = StartJob(request);
    } catch (...) {
        WriteLogInfo("CDLGDOWNLOAD: Watermark Exception was thrown during Embeding Process.", PLENK_LOCATION(kUnit));
    }

    bool ended = false, finished = false;
    if (started) {
        std::unique_lock lock(signal->mutex);
        // Progress messages move the deadline on; only silence ends the wait.
        while (!signal->ended) {
            // Progress does not wake this wait; the check below recomputes the deadline instead.
            // With ten minutes allowed and a last message at minute 4, the wait wakes at minute
            // 10, finds the deadline now at 14 and waits again.
            signal->changed.wait_until(lock, signal->lastMessage + m_waits.jobSilence);
            if (!signal->ended && std::chrono::steady_clock::now() >= signal->lastMessage + m_waits.jobSilence) break;
        }
        if (!signal->ended) {
            // The sink needs this mutex to deliver the end message, so it must be free while the
            // engine is told to stop.
            lock.unlock();
            WriteLogError("CDLGDOWNLOAD: Watermark job gave no sign for " +
                              std::to_string(m_waits.jobSilence.count() / 1000) + " s; stopping it.",
                          PLENK_LOCATION(kUnit));
            m_engine.SetRunStatus(-1);
            lock.lock();
            signal->changed.wait_for(lock, m_waits.stopGrace, [&] { return signal->ended; });
        }
        ended = signal->ended;
        finished = signal->finished;
        if (ended && !finished) {
            m_lastFailure = signal->status;
            // Read before EndOfJob releases the job's objects.
            m_lastOutputError = m_engine.LastOutputError();
        }
    }
    {
        // Taking the mutex waits out a progress call in flight; after this block the caller's
        // callback is not called again for this attempt.
        std::lock_guard lock(signal->mutex);
        signal->open = false;
    }

    bool marked = false;
    if (started && ended) {
        marked = EndOfJob(finished);
    } else if (started) {
        m_stuck = true;
        WriteLogError("CDLGDOWNLOAD: Watermark job did not stop; no further attempt.", PLENK_LOCATION(kUnit));
    }
    // A stuck job may still be writing to the output, so its file is left alone.
    if (!marked && !m_stuck) unlink(request.output.c_str());
    return marked && access(request.output.c_str(), F_OK) == 0;
}

// The job's end message has arrived: release the job, read how it ended.
bool WatermarkHandOver::EndOfJob(bool finished)
{
    // A finished job is released before its status is read, a failed one after. On the failed path
    // the status serves only the log line, since the result is false either way.
    int status = 0;
    if (finished) {
        m_engine.UninitFileCodec();
        status = m_engine.GetRunStatus();
    } else {
        status = m_engine.GetRunStatus();
        m_engine.UninitFileCodec();
    }
    WriteLogDebug("CDLGDOWNLOAD: OnEndThread Thread Ended With Code - " + std::to_string(status),
                  PLENK_LOCATION(kUnit));
    return finished && status == 0;
}

}  // namespace plenk
