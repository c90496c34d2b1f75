#pragma once
#include "qaprobe/QATester.h"
#include "upload/files/qa/Listener.h"
#include "upload/files/qa/QualityTester.h"

namespace plenk {

// LoudnessMinThreshold and LoudnessMaxThreshold of a qatester.cfg, read by
// the library's own rules.
LoudnessThresholds ReadLoudnessThresholds(const std::string& configPath);

// The quality library's QATester with the program's listener.
class QATesterAdapter final : public QualityTester {
public:
    QATesterAdapter(const std::string& mediaPath, std::atomic<int>& percent, const std::string& configPath,
                    const std::string& logPath);

    bool checkMono() override { return m_tester.checkMono(); }
    bool checkAudioPhase() override { return m_tester.checkAudioPhase(); }
    QA_AudioLevels* checkAudioLevels() override { return m_tester.checkAudioLevels(); }
    void release(void** pointer) override { QATester::release(pointer); }
    QA_AudioLoudness checkITUR1770Loudness() override { return m_tester.checkITUR1770Loudness(); }
    QA_ChromaLevel checkChroma() override { return m_tester.checkChroma(); }
    std::pair<QA_FrameType, QA_FieldType> checkFieldDominance() override { return m_tester.checkFieldDominance(); }
    LoudnessThresholds loudnessThresholds() override { return ReadLoudnessThresholds(m_configPath); }
    void setStopFlag(const std::atomic<bool>* stop) override { m_tester.setStopFlag(stop); }

    // The tests' answers on a file the library cannot read say nothing of the file.
    static bool Opens(const std::string& mediaPath);

private:
    Listener m_listener;  // before the tester, which keeps a pointer to it
    std::string m_configPath;
    QATester m_tester;
};

}  // namespace plenk
