#pragma once
#include "qaprobe/QARecords.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace plenk {

// The loudness thresholds of a qatester.cfg: set only when both are numbers
// and the minimum lies below the maximum.
struct LoudnessThresholds {
    bool set = false;
    int minimum = 0;
    int maximum = 0;
};

// The quality tests the video check runs on one file: the part of the
// quality library's QATester it uses, with the library's listener writing
// the running test's percent.
class QualityTester {
public:
    virtual ~QualityTester() = default;
    virtual bool checkMono() = 0;
    virtual bool checkAudioPhase() = 0;
    // Both blocks belong to the tester's library: give them back through release.
    virtual QA_AudioLevels* checkAudioLevels() = 0;
    virtual void release(void** pointer) = 0;
    virtual QA_AudioLoudness checkITUR1770Loudness() = 0;
    virtual QA_ChromaLevel checkChroma() = 0;
    virtual std::pair<QA_FrameType, QA_FieldType> checkFieldDominance() = 0;
    // As the library reads them from the tester's configuration file.
    virtual LoudnessThresholds loudnessThresholds() = 0;
    // A flag that, once set, ends the running check at its next measurement
    // (its answer then says nothing). It outlives the tester.
    virtual void setStopFlag(const std::atomic<bool>* stop) = 0;
};

// Makes the tester of a media file: the percent its listener writes, the
// configuration and log paths as QATester takes them. Null when the file
// cannot be opened as media; throws when no tester can be made at all.
using QualityTesterFactory =
    std::function<std::unique_ptr<QualityTester>(const std::string& mediaPath, std::atomic<int>& percent,
                                                 const std::string& configPath, const std::string& logPath)>;

}  // namespace plenk
