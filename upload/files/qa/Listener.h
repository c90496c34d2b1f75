#pragma once
#include "qaprobe/QAListener.h"

#include <atomic>

namespace plenk {

// The program's listener: every progress callback stores the percent
// (truncated toward zero) and does nothing else.
class Listener final : public QAListener {
public:
    explicit Listener(std::atomic<int>& percent) : m_percent(percent) {}

    void PixelFormatException() override {}
    void LoudnessCallback(float percent) override { Store(percent); }
    void PhaseCallback(float percent) override { Store(percent); }
    void LevelsCallback(float percent) override { Store(percent); }
    void MonoCallback(float percent) override { Store(percent); }
    void FrameRateCallback(float percent) override { Store(percent); }
    void FieldDominanceCallback(float percent) override { Store(percent); }
    void PullDownCallback(float percent) override { Store(percent); }
    void DropFrameCallback(float percent) override { Store(percent); }
    void ChromaCallback(float percent) override { Store(percent); }
    void GamutCallback(float percent) override { Store(percent); }
    void TearingCallback(float percent) override { Store(percent); }
    void TransitionCallback(float percent) override { Store(percent); }

private:
    // Kept within 0..100 so that no value the library sends makes the cast undefined.
    void Store(float percent)
    {
        if (!(percent > 0)) percent = 0;
        if (percent > 100) percent = 100;
        m_percent.store(static_cast<int>(percent));
    }

    std::atomic<int>& m_percent;
};

}  // namespace plenk
