#pragma once
#include <chrono>
#include <string>

namespace plenk {

struct DetectResult {
    enum Outcome { Marked, Unmarked, EngineError } outcome = EngineError;
    std::string text;  // the engine's payload text when Marked
};

// Looks for the delivery watermark in one file. The scan asks for one file at
// a time and calls Release once after its last file.
class WatermarkDetector {
public:
    virtual ~WatermarkDetector() = default;
    // kind: 0 WAV, 2 MP3.
    virtual DetectResult Detect(const std::string& path, int kind) = 0;
    virtual void Release() = 0;
};

// The watermark library: its messages come through a registered sink on the
// library's worker and wake the waiting scan. A job silent for longer than
// `silence` is stopped and counts as an engine error.
class QelDllDetector final : public WatermarkDetector {
public:
    explicit QelDllDetector(std::chrono::milliseconds silence = std::chrono::minutes(10));
    ~QelDllDetector() override;
    QelDllDetector(const QelDllDetector&) = delete;
    QelDllDetector& operator=(const QelDllDetector&) = delete;

    DetectResult Detect(const std::string& path, int kind) override;
    void Release() override;

private:
    struct State;
    static void Deliver(void* context, unsigned message, unsigned wParam, int lParam);

    State* m_state;
    void* m_handle = nullptr;
    std::chrono::milliseconds m_silence;
};

}  // namespace plenk
