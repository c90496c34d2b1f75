/*
 * Gives each callback an empty body, so a listener overrides just the events it wants and the
 * checks can call any of them without asking which are handled.
 */
#include "qaprobe/QAListener.h"

QAListener::~QAListener() = default;
void QAListener::PixelFormatException() {}
void QAListener::StreamSetupException(std::string) {}
void QAListener::LoudnessCallback(float) {}
void QAListener::PhaseCallback(float) {}
void QAListener::LevelsCallback(float) {}
void QAListener::MonoCallback(float) {}
void QAListener::FrameRateCallback(float) {}
void QAListener::FieldDominanceCallback(float) {}
void QAListener::PullDownCallback(float) {}
void QAListener::DropFrameCallback(float) {}
void QAListener::ChromaCallback(float) {}
void QAListener::GamutCallback(float) {}
void QAListener::TearingCallback(float) {}
void QAListener::TransitionCallback(float) {}
