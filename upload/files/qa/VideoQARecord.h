#pragma once
#include <cstdint>
#include <string>

namespace plenk {

struct AgentSettings;
struct VideoFileProperties;

// Result value of a quality test that did not run (or gave no answer).
constexpr std::int32_t kQANotRun = 100;

// One checked video: the properties the result page shows and the outcome of
// the quality tests. Results: 1 passed, 0 failed; field dominance 0 lower
// field first, 1 upper field first, 2 progressive; kQANotRun otherwise.
struct VideoQARecord {
    std::int32_t qaLevel = 0;     // 0 basic check, 1 advanced check
    std::int32_t uploadType = 0;  // 0 HD, 1 SD
    std::int32_t videoBitRate = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t audioChannels = 0;
    std::int32_t audioSamplingRate = 0;
    std::int32_t audioBitDepth = 0;
    std::int32_t monoResult = kQANotRun;
    std::int32_t phaseResult = kQANotRun;
    std::int32_t peakResult = kQANotRun;
    std::int32_t loudnessResult = kQANotRun;
    std::int32_t chromaLumaResult = kQANotRun;
    std::int32_t fieldDominanceResult = kQANotRun;
    std::string filePath;
    std::string fileName;  // without folder and extension
    std::string aspectRatio;
    std::string frameRateText;
    std::string codecId;
    std::string bitRateMode;
    std::string scanType;
    std::string scanOrder;
    std::string dropFrame;
    std::string audioFormat;
    std::string qaFolder;  // holds qatester.cfg and qatester.log
    std::int32_t runMono = 0;
    std::int32_t runPhase = 0;
    std::int32_t runPeak = 0;
    std::int32_t runLoudness = 0;
    std::int32_t runChromaLuma = 0;
    std::int32_t runFieldDominance = 0;
};

// The record of a video about to be added: its properties, the settings'
// test flags and the home folder as the QA folder; a basic check (level 0).
VideoQARecord VideoQARecordFor(const std::string& path, const VideoFileProperties& properties,
                               const AgentSettings& settings);

}  // namespace plenk
