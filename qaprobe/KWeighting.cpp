/*
 * Measures K-weighted energy for the loudness check: each sample runs through a shelf and then a
 * high-pass, and the squares of the result are summed. DesignKWeighting derives both sections from
 * the sample rate when a KWeightingFilter is constructed. energy() picks a sample reader for the
 * chunk's format and hands it to filter(), which keeps its history in the object between calls.
 * One filter therefore serves one channel, and that channel's chunks must arrive in playing order.
 */
#include "qaprobe/KWeighting.h"

#include "qaprobe/AudioSamples.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qaprobe {

namespace {

// The analogue prototype: shelf corner, gain and quality, and the high-pass
// corner and quality, as fitted to the 48 kHz coefficients.
constexpr double kShelfFrequency = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfBandGainExponent = 0.4996667741545416;
constexpr double kHighPassFrequency = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

// The published coefficients at 48 kHz, kept digit for digit.
constexpr KWeightingDesign k48kHz = {
    {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
    {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621}};

}  // namespace

KWeightingDesign DesignKWeighting(double sampleRate)
{
    if (sampleRate == 48000.0) return k48kHz;
    KWeightingDesign design{};
    {
        // The tangent pre-warps the corner, so that the bilinear transform puts it back at its
        // analogue frequency.
        const double k = std::tan(M_PI * kShelfFrequency / sampleRate);
        // The gain in dB becomes an amplitude factor, here about 1.585; vb, used in the middle
        // term, is about 1.259.
        const double vh = std::pow(10.0, kShelfGainDb / 20.0);
        const double vb = std::pow(vh, kShelfBandGainExponent);
        const double a0 = 1.0 + k / kShelfQ + k * k;
        design.shelf = {(vh + vb * k / kShelfQ + k * k) / a0, 2.0 * (k * k - vh) / a0,
                        (vh - vb * k / kShelfQ + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                        (1.0 - k / kShelfQ + k * k) / a0};
    }
    {
        const double k = std::tan(M_PI * kHighPassFrequency / sampleRate);
        const double a0 = 1.0 + k / kHighPassQ + k * k;
        // The numerator sums to zero, which removes any constant offset. It is not divided by a0,
        // in keeping with the 48 kHz table.
        design.highPass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / kHighPassQ + k * k) / a0};
    }
    return design;
}

template <class Sample>
double KWeightingFilter::filter(int first, int end, int stride, Sample sample)
{
    const Biquad s = m_design.shelf;
    const Biquad h = m_design.highPass;
    // The state in locals, so that it stays in registers.
    double x1 = m_x1, x2 = m_x2, y1 = m_y1, y2 = m_y2, z1 = m_z1, z2 = m_z2;
    double sum = 0;
    for (int i = first; i < end; i += stride) {
        const double x = sample(i);
        const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
        // y1 and y2 serve both as the shelf's output history and as the high-pass's input history,
        // so they may shift only after z is computed.
        const double z = h.b0 * y + h.b1 * y1 + h.b2 * y2 - h.a1 * z1 - h.a2 * z2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
        sum += z * z;
    }
    m_x1 = x1, m_x2 = x2, m_y1 = y1, m_y2 = y2, m_z1 = z1, m_z2 = z2;
    return sum;
}

double KWeightingFilter::energy(const KFAudioSample& chunk, int channels, int channel)
{
    if (channels < 1 || channel < 0 || channel >= channels || !chunk.data) return 0;
    // An incomplete last frame is dropped: 7 samples of 2 channels give an end of 6, and channel 1
    // reads samples 1, 3 and 5.
    const int end = chunk.sampleCount - (chunk.sampleCount % channels);
    // The sample reading is chosen once per chunk, so that it inlines.
    switch (chunk.sampleFormat) {
        case 1:
            return filter(channel, end, channels, [&](int i) {
                std::int16_t v;
                std::memcpy(&v, chunk.data + 2 * size_t(i), 2);
                return v / 32768.0;
            });
        case 2:
            return filter(channel, end, channels, [&](int i) {
                std::int32_t v;
                std::memcpy(&v, chunk.data + 4 * size_t(i), 4);
                return v / 2147483648.0;
            });
        default:
            return filter(channel, end, channels, [&](int i) { return ScaledSample(chunk, i); });
    }
}

}  // namespace qaprobe
