#pragma once
#include "upload/files/qa/QualityTester.h"
#include "upload/files/qa/VideoQARecord.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace plenk {

// The six results of one run, in the record's order.
struct VideoQAResults {
    std::int32_t mono = kQANotRun;
    std::int32_t phase = kQANotRun;
    std::int32_t peak = kQANotRun;
    std::int32_t loudness = kQANotRun;
    std::int32_t chromaLuma = kQANotRun;
    std::int32_t fieldDominance = kQANotRun;

    void CopyInto(VideoQARecord& record) const;
};

// What a run shows of itself: the progress pop-up.
class VideoQAProgressView {
public:
    virtual ~VideoQAProgressView() = default;
    virtual void StartProgress() = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void StopProgress() = 0;
};

// "<qaFolder>/qatester.cfg" and "<qaFolder>/qatester.log". The tester module
// reads the settings file shipped beside it when the first does not exist.
std::string QAConfigPath(const std::string& qaFolder);
std::string QALogPath(const std::string& qaFolder);

// Runs the record's enabled tests on its file, in the fixed order (mono,
// phase, levels, loudness, chroma and luma, field dominance), each between
// StartProgress and StopProgress with its status text. A file the tester
// cannot open, a tester that throws, or `stop` set (the running test ends at
// its next measurement, no later one starts) leaves every result not run,
// with one log line.
VideoQAResults RunVideoQATests(const VideoQARecord& record, const QualityTesterFactory& makeTester,
                               VideoQAProgressView& view, const std::atomic<bool>* stop = nullptr);

// 1 when every channel level passes (no channels too), 0 at the first that
// does not, kQANotRun without a levels result.
std::int32_t LevelsResult(const QA_AudioLevels* levels);
// Interlaced lower 0, interlaced upper 1, progressive 2, else kQANotRun.
std::int32_t FieldDominanceResult(QA_FrameType frame, QA_FieldType field);

// The tester's pass (1 or 0) when a finite loudness was measured against set
// thresholds; kQANotRun otherwise (also for the library's unmeasured answer).
std::int32_t LoudnessResult(const QA_AudioLoudness& loudness, const LoudnessThresholds& thresholds);

}  // namespace plenk
