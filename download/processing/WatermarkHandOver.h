#pragma once
#include "download/processing/WatermarkEmbedder.h"

#include <chrono>
#include <functional>
#include <string>

namespace plenk {

// One delivery's watermark job.
struct WatermarkRequest {
    std::string input;
    std::string output;  // input + ".wm", beside it in the temporary folder
    WatermarkFileKind kind = kWatermarkWav;
    std::string agentToken;
    std::string contactInfoXml;
    int mediaValueId = 0;
};

struct WatermarkWaits {
    // Longest silence of a running job (no progress, no end) before it is stopped.
    std::chrono::milliseconds jobSilence = std::chrono::minutes(10);
    // How long a stopped job may take to send its end message.
    std::chrono::milliseconds stopGrace = std::chrono::seconds(10);
};

// Hands a delivery to the watermark engine: asks the service for the
// delivery's watermark text, starts the engine's job and waits for its end.
class WatermarkHandOver final {
public:
    static constexpr int kMaxAttempts = 3;

    WatermarkHandOver(WatermarkEmbedder& engine, WatermarkWaits waits) : m_engine(engine), m_waits(waits) {}

    // Up to three attempts; true when the marked copy is complete at the
    // request's output path. `progress` gets the job's percent. A request
    // refused for an expired token ends the attempts at once without
    // counting as a refusal (`SessionExpired`).
    bool Embed(const WatermarkRequest& request, const std::function<void(int)>& progress);

    // One attempt. A failed attempt leaves no output file behind, except
    // when the job could not be stopped (`EngineStuck`).
    bool EmbedWatermark(const WatermarkRequest& request, const std::function<void(int)>& progress);

    // A job that did not end even after it was told to stop: the engine
    // must not be given another job.
    bool EngineStuck() const { return m_stuck; }

    // The last `Embed` ended because the service refused the session's
    // token: the mark is to be asked for again after the next log-in.
    bool SessionExpired() const { return m_expired; }

private:
    bool StartJob(const WatermarkRequest& request);
    bool EndOfJob(bool finished);

    WatermarkEmbedder& m_engine;
    WatermarkWaits m_waits;
    bool m_stuck = false;
    bool m_expired = false;
    int m_lastFailure = 0;      // the status of the last job that ended in an error
    int m_lastOutputError = 0;  // why that job's output failed (errno), 0 when it was not the output
};

}  // namespace plenk
