#pragma once
#include "qaprobe/QARecords.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

class QAListener;

namespace plenk {

// The quality tests the video check runs on one file: the part of the
// quality library's QATester it uses. QAProbeTester is the library itself.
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
};

// Makes the tester of a media file (listener, configuration and log paths as
// QATester takes them). Null when the file cannot be opened as media.
using QualityTesterFactory = std::function<std::unique_ptr<QualityTester>(
    const std::string& mediaPath, QAListener* listener, const std::string& configPath, const std::string& logPath)>;

}  // namespace plenk
