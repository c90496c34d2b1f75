/*
 * Plays a watermark engine from a script whose front entry decides the current attempt. An attempt
 * uses up one outcome, be it refused at the payload, refused at the codec or run as a job.
 * RunFileEncode needs an InitFileCodec before it and starts a thread that reports through the sink
 * as it was set at that moment. One mutex guards the shared state, but the sink is called with it
 * released, so a sink may call back into the engine.
 */
#include "tests/download/processing/ScriptedWatermarkEngine.h"

#include <filesystem>

namespace plenk::test {

ScriptedWatermarkEngine::~ScriptedWatermarkEngine()
{
    {
        std::lock_guard lock(m_mutex);
        m_status = -2;  // lets a job that ignores stops end with the test
        m_stopped.notify_all();
    }
    // Joined after the lock is released, because a job needs the mutex to finish.
    for (auto& thread : m_threads) thread.join();
}

void ScriptedWatermarkEngine::Script(std::vector<Outcome> outcomes)
{
    std::lock_guard lock(m_mutex);
    m_script.assign(outcomes.begin(), outcomes.end());
}

std::vector<ScriptedWatermarkEngine::Job> ScriptedWatermarkEngine::jobs() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs;
}

int ScriptedWatermarkEngine::stopRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_stops;
}

ScriptedWatermarkEngine::Outcome ScriptedWatermarkEngine::Current() const { return m_script.front(); }

void ScriptedWatermarkEngine::Next()
{
    // The last outcome is never popped, so Current() always finds a front entry.
    if (m_script.size() > 1) m_script.pop_front();
}

void ScriptedWatermarkEngine::SetSink(Sink sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

bool ScriptedWatermarkEngine::SetEncodedInformation(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (Current() == Outcome::RefusePayload || text.size() > 260) {
        Next();
        return false;
    }
    m_payload = text;
    return true;
}

bool ScriptedWatermarkEngine::InitFileCodec()
{
    std::lock_guard lock(m_mutex);
    if (Current() == Outcome::NoCodec) {
        Next();
        return false;
    }
    m_codec = true;
    return true;
}

void ScriptedWatermarkEngine::RunFileEncode(const std::string& input, const std::string& output, WatermarkFileKind kind,
                                            int sampleRate, int channels)
{
    std::lock_guard lock(m_mutex);
    if (!m_codec) return;  // no codec: no job, no message
    Outcome outcome = Current();
    Next();
    m_jobs.push_back({m_payload, input, output, kind, sampleRate, channels});
    m_running = true;
    m_status = 1;
    Sink sink = m_sink;
    m_threads.emplace_back([this, sink, outcome, input, output] {
        for (int percent : {0, 50, 100}) sink(WatermarkMessage::Progress, percent);
        std::unique_lock lock(m_mutex);
        if (outcome == Outcome::Stall) m_stopped.wait(lock, [&] { return m_status != 1; });
        // A stop with -1 wakes this wait but does not end it; status -2 does.
        if (outcome == Outcome::StallForever) m_stopped.wait(lock, [&] { return m_status == -2; });
        bool finished = outcome != Outcome::Error;
        if (outcome == Outcome::Finish) {
            std::error_code ec;
            std::filesystem::copy_file(input, output, std::filesystem::copy_options::overwrite_existing, ec);
        }
        // Still 1 means nobody asked for a stop; otherwise the status the stop set is kept.
        if (m_status == 1) m_status = 0;
        m_running = false;
        lock.unlock();
        sink(finished ? WatermarkMessage::Finished : WatermarkMessage::Error, finished ? 1 : -0x7FFBEFFA);
    });
}

int ScriptedWatermarkEngine::GetRunStatus()
{
    std::lock_guard lock(m_mutex);
    return m_running ? 1 : m_status;
}

bool ScriptedWatermarkEngine::SetRunStatus(int status)
{
    std::lock_guard lock(m_mutex);
    ++m_stops;
    // Once -2 is set, a later stop cannot replace it.
    if (m_status != -2) m_status = status;
    m_stopped.notify_all();
    return !m_running;
}

void ScriptedWatermarkEngine::UninitFileCodec()
{
    std::lock_guard lock(m_mutex);
    m_codec = false;
}

}  // namespace plenk::test
