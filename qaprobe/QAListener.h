#pragma once
#include "qaprobe/Export.h"

#include <string>

// The caller's listener. Slot order is fixed; every operation has an empty
// default. Calls come on the thread that runs the check.
class QAPROBE_API QAListener {
public:
    virtual ~QAListener();
    virtual void PixelFormatException();
    virtual void StreamSetupException(std::string text);
    virtual void LoudnessCallback(float percent);
    virtual void PhaseCallback(float percent);
    virtual void LevelsCallback(float percent);
    virtual void MonoCallback(float percent);
    virtual void FrameRateCallback(float percent);
    virtual void FieldDominanceCallback(float percent);
    virtual void PullDownCallback(float percent);
    virtual void DropFrameCallback(float percent);
    virtual void ChromaCallback(float percent);
    virtual void GamutCallback(float percent);
    virtual void TearingCallback(float percent);
    virtual void TransitionCallback(float percent);
};
