#pragma once
#include "download/processing/WatermarkEmbedder.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenk::test {

// Stands in for the watermark engine: each job copies its input to its
// output on a thread of its own and ends as scripted, reporting through the
// sink like the engine (progress 0, 50, 100, then one end message).
class ScriptedWatermarkEngine final : public WatermarkEmbedder {
public:
    enum class Outcome {
        Finish,         // copy, status 0, Finished
        Error,          // no output, Error with a negative code
        Stall,          // waits until stopped, then Finished with status -1
        StallForever,   // ignores the stop
        RefusePayload,  // SetEncodedInformation says no
        NoCodec,        // InitFileCodec says no
    };

    struct Job {
        std::string payload;
        std::string input;
        std::string output;
        WatermarkFileKind kind;
        int sampleRate;
        int channels;
    };

    ~ScriptedWatermarkEngine() override;

    // Outcomes of the coming attempts in order; the last one repeats.
    void Script(std::vector<Outcome> outcomes);
    std::vector<Job> jobs() const;
    int stopRequests() const;

    void SetSink(Sink sink) override;
    bool SetEncodedInformation(const std::string& text) override;
    bool InitFileCodec() override;
    void RunFileEncode(const std::string& input, const std::string& output, WatermarkFileKind kind, int sampleRate,
                       int channels) override;
    int GetRunStatus() override;
    bool SetRunStatus(int status) override;
    void UninitFileCodec() override;
    int LastOutputError() const override { return 0; }

private:
    Outcome Current() const;
    void Next();

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::deque<Outcome> m_script{Outcome::Finish};
    std::vector<Job> m_jobs;
    std::vector<std::thread> m_threads;
    Sink m_sink;
    std::string m_payload;
    bool m_codec = false;
    bool m_running = false;
    int m_status = 0;
    int m_stops = 0;
};

}  // namespace plenk::test
