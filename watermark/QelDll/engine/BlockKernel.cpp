#include "watermark/QelDll/engine/BlockKernel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel {

namespace {

// Nearest-point search order: odd lattice (indices 0..3), then even (4..6).
constexpr std::array<double, 7> kPoints = {-0.9, -0.3, 0.3, 0.9, -0.6, 0.0, 0.6};
constexpr int kOddCount = 4;

template <typename Sample>
struct SampleRange;
template <>
struct SampleRange<std::int16_t> {
    static constexpr double low = -32768.0;
    static constexpr double high = 32767.0;
};
// 24-bit samples stay one step inside the full range at both ends.
template <>
struct SampleRange<std::int32_t> {
    static constexpr double low = -8388607.0;
    static constexpr double high = 8388606.0;
};

// Halves away from zero; v is within the sample range here.
inline std::int32_t RoundHalfAway(double v) { return static_cast<std::int32_t>(v + std::copysign(0.5, v)); }

template <typename Sample>
inline Sample MarkedSample(Sample x, double delta)
{
    constexpr double attenuation = static_cast<double>(BlockKernel::kAttenuation);
    const double v = static_cast<double>(x) + delta;
    if (v >= SampleRange<Sample>::low && v <= SampleRange<Sample>::high)
        return static_cast<Sample>(RoundHalfAway(RoundHalfAway(v) * attenuation));
    // A peak the mark pushes past full scale: the output's attenuation leaves
    // room for it, so it is limited there rather than cut flat at full scale
    // first; only what is beyond even that room is clipped.
    return static_cast<Sample>(
        RoundHalfAway(std::clamp(v * attenuation, SampleRange<Sample>::low, SampleRange<Sample>::high)));
}

}  // namespace

BlockKernel::BlockKernel(BandPassStage& stage, int blockLength, int channels)
    : m_stage(stage),
      m_measure0(blockLength),
      m_measure1(blockLength),
      m_embed0(blockLength),
      m_embed1(blockLength),
      m_blockLength(blockLength),
      m_half(blockLength / 2),
      m_channels(channels)
{
}

double BlockKernel::NearestPoint(double d, bool oddLattice)
{
    const int first = oddLattice ? 0 : kOddCount;
    const int end = oddLattice ? kOddCount : static_cast<int>(kPoints.size());
    double best = 1.0;
    double point = kPoints[first];
    for (int i = first; i < end; ++i) {
        const double distance = std::fabs(d - kPoints[i]);
        if (distance < best) {
            best = distance;
            point = kPoints[i];
        }
    }
    return point;
}

double BlockKernel::SoftOfDifference(double d)
{
    double best = 1.0;
    int index = 0;
    for (int i = 0; i < static_cast<int>(kPoints.size()); ++i) {
        const double distance = std::fabs(d - kPoints[i]);
        if (distance < best) {
            best = distance;
            index = i;
        }
    }
    const double soft = (0.15 - best) * 6.666666666666667;
    return index < kOddCount ? soft : -soft;
}

template <typename Sample>
double BlockKernel::Measure(const Sample* channel0, const Sample* channel1, double* f0, double* f1)
{
    if (Stereo())
        m_stage.FilterBlocks(channel0, channel1, f0, f1);
    else
        m_stage.FilterBlock(channel0, f0);
    double e1 = 0.0;
    double e2 = 0.0;
    for (int i = 0; i < m_half; ++i) e1 += f0[i] * f0[i];
    for (int i = m_half; i < m_blockLength; ++i) e2 += f0[i] * f0[i];
    if (Stereo()) {
        for (int i = 0; i < m_half; ++i) e1 += f1[i] * f1[i];
        for (int i = m_half; i < m_blockLength; ++i) e2 += f1[i] * f1[i];
    }
    const double sum = e1 + e2;
    m_lastEnergy = sum;
    return sum == 0.0 ? 0.0 : (e1 - e2) / sum;
}

template <typename Sample>
void BlockKernel::EmbedSymbol(Sample* channel0, Sample* channel1, std::int16_t symbol)
{
    const double d = Measure(channel0, channel1, m_embed0.data(), m_embed1.data());
    const double q = NearestPoint(d, symbol == 1);
    // Adding g*F to the first half and -g*F to the second scales the half
    // energies by about (1+g)^2 and (1-g)^2, which moves d onto q.
    const double g = 0.5 * (q - d) / (1.0 - q * d);
    auto mark = [&](Sample* x, const std::vector<double>& f) {
        for (int i = 0; i < m_half; ++i) x[i] = MarkedSample(x[i], g * f[i]);
        for (int i = m_half; i < m_blockLength; ++i) x[i] = MarkedSample(x[i], -g * f[i]);
    };
    mark(channel0, m_embed0);
    if (Stereo()) mark(channel1, m_embed1);
}

template <typename Sample>
double BlockKernel::SoftValue(const Sample* channel0, const Sample* channel1)
{
    const double d = Measure(channel0, channel1, m_measure0.data(), m_measure1.data());
    // A block without audio in the band (digital silence, a fade's end)
    // carries no mark: it gets no weight instead of a guess.
    const double lsb = sizeof(Sample) == 2 ? 1.0 : 256.0;
    if (m_lastEnergy < lsb * lsb * m_blockLength * m_channels) return 0.0;
    return SoftOfDifference(d);
}

template <typename Sample>
void BlockKernel::BandEnergies(const Sample* channel0, const Sample* channel1, double* destination)
{
    if (Stereo()) {
        m_stage.FilterBlocks(channel0, channel1, m_measure0.data(), m_measure1.data());
        for (int i = 0; i < m_blockLength; ++i)
            destination[i] = m_measure0[i] * m_measure0[i] + m_measure1[i] * m_measure1[i];
    } else {
        m_stage.FilterBlock(channel0, m_measure0.data());
        for (int i = 0; i < m_blockLength; ++i) destination[i] = m_measure0[i] * m_measure0[i];
    }
}

template void BlockKernel::EmbedSymbol(std::int16_t*, std::int16_t*, std::int16_t);
template void BlockKernel::EmbedSymbol(std::int32_t*, std::int32_t*, std::int16_t);
template double BlockKernel::SoftValue(const std::int16_t*, const std::int16_t*);
template double BlockKernel::SoftValue(const std::int32_t*, const std::int32_t*);
template void BlockKernel::BandEnergies(const std::int16_t*, const std::int16_t*, double*);
template void BlockKernel::BandEnergies(const std::int32_t*, const std::int32_t*, double*);

}  // namespace qel
