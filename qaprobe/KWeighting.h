#pragma once
// The K-weighting of loudness measurement: a high-frequency shelf followed by
// a high-pass, both second-order sections designed for the stream's own
// sample rate from one analogue prototype. At 48 kHz the result equals the
// published 48 kHz coefficients.
#include "qaprobe/Export.h"
#include "qaprobe/KFAudioStream.h"

namespace qaprobe {

struct Biquad {
    double b0, b1, b2, a1, a2;
};

struct KWeightingDesign {
    Biquad shelf;
    Biquad highPass;
};

QAPROBE_API KWeightingDesign DesignKWeighting(double sampleRate);

// One channel's filter, its state carried from chunk to chunk.
class QAPROBE_API KWeightingFilter {
public:
    explicit KWeightingFilter(double sampleRate) : m_design(DesignKWeighting(sampleRate)) {}
    // The sum of the squared filter output over one channel of a chunk whose
    // samples interleave `channels` channels (all of a one-channel chunk).
    double energy(const KFAudioSample& chunk, int channels = 1, int channel = 0);

private:
    template <class Sample>
    double filter(int first, int end, int stride, Sample sample);

    KWeightingDesign m_design;
    double m_x1 = 0, m_x2 = 0;  // stage 1 input
    double m_y1 = 0, m_y2 = 0;  // stage 1 output, stage 2 input
    double m_z1 = 0, m_z2 = 0;  // stage 2 output
};

}  // namespace qaprobe
