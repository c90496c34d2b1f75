/*
 * Records listener calls in plain fields that a test inspects once a check has returned. The
 * percent callbacks append to one shared vector in call order without noting which check they came
 * from, so a test that counts entries should run a single check on its listener.
 */
#pragma once
#include "qaprobe/QAListener.h"

#include <string>
#include <vector>

namespace plenk::test {

// Keeps every call it gets.
class RecordingListener final : public QAListener {
public:
    void PixelFormatException() override { ++pixelFormatExceptions; }
    void StreamSetupException(std::string text) override { streamSetupTexts.push_back(text); }
    void LevelsCallback(float percent) override { progress.push_back(percent); }
    void MonoCallback(float percent) override { progress.push_back(percent); }
    void PhaseCallback(float percent) override { progress.push_back(percent); }
    void LoudnessCallback(float percent) override { progress.push_back(percent); }
    void TransitionCallback(float percent) override { progress.push_back(percent); }
    void ChromaCallback(float percent) override { progress.push_back(percent); }
    void GamutCallback(float percent) override { progress.push_back(percent); }
    void FieldDominanceCallback(float percent) override { progress.push_back(percent); }
    void FrameRateCallback(float percent) override { progress.push_back(percent); }
    void PullDownCallback(float percent) override { progress.push_back(percent); }
    void TearingCallback(float percent) override { progress.push_back(percent); }

    // A count is enough here, because the callback carries no text.
    int pixelFormatExceptions = 0;
    std::vector<std::string> streamSetupTexts;
    // Holds the percentages exactly as delivered; an empty vector means that no progress was
    // reported.
    std::vector<float> progress;
};

}  // namespace plenk::test
