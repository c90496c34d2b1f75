// checkMono: whether the two channels of a stereo programme are in truth one
// signal. True when they are not (the wanted case for stereo deliveries).
#include "qaprobe/AudioSamples.h"
#include "qaprobe/ChannelPair.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/QATester.h"
#include "qaprobe/WaveformWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The block's samples as compared: 8-bit as unsigned byte values, 16- and
// 32-bit as signed values, in single precision.
std::vector<float> Compared(const KFAudioSample& chunk)
{
    std::vector<float> values(static_cast<size_t>(chunk.sampleCount));
    for (int i = 0; i < chunk.sampleCount; ++i)
        values[i] = chunk.sampleFormat == 0 ? static_cast<float>(chunk.data[i])
                                            : static_cast<float>(qaprobe::SignedSample(chunk, i));
    return values;
}

// Compares the two channels block by block and counts the blocks that look mono; notMono() then
// judges the share of such blocks. The same count threshold serves for samples within a block and
// for blocks within the programme.
class MonoMeasurement final : public qaprobe::ChannelPairMeasurement {
public:
    MonoMeasurement(const qaprobe::CheckCourse& course, double sampleThreshold, double countThreshold)
        : m_windows(course.windowsOn()), m_sampleThreshold(sampleThreshold), m_countThreshold(countThreshold)
    {
    }

    Limit limit() const override { return Limit::RemainingChunks; }

    // Fewer mono blocks than the count threshold; false with none compared.
    bool notMono() const
    {
        // The comparison is strict: at a threshold of 0.01, 1 mono block in 200 gives true, while
        // 2 in 200 equal the threshold and give false.
        return m_compared > 0 && m_countThreshold > static_cast<double>(m_monoBlocks) / static_cast<double>(m_compared);
    }

protected:
    void compare(const KFAudioSample& a, const KFAudioSample& b) override
    {
        if (m_windows) qaprobe::ShowWaveform("Mono Check", a, b);
        const int n = a.sampleCount;
        // Three counts of similar samples, with b taken as one sample behind a, level with it, or
        // one ahead, so that a shift of one sample does not hide a mono signal.
        std::int64_t late = 0, aligned = 0, early = 0;
        if (qaprobe::MeasurableFormat(a.sampleFormat)) {
            const int width = a.sampleFormat == 0 ? 8 : a.sampleFormat == 1 ? 16 : 32;
            // The tolerance is a fraction of the format's whole value range. For 16 bits and 0.01
            // it is 65536 * 0.01 = 655.36, so 1000 matches 1600 but not 1700.
            const float tolerance = std::ldexp(1.0f, width) * static_cast<float>(m_sampleThreshold);
            const std::vector<float> x = Compared(a);
            const std::vector<float> y = Compared(b);
            auto similar = [tolerance](float p, float q) {
                return (p == 0 && q == 0) || (p - tolerance < q && q < p + tolerance);
            };
            // The first and last samples are left out because each step reads a neighbour on both
            // sides in x. The block b must be at least as long as a, whose length sets the range.
            for (int i = 1; i < n - 1; ++i) {
                late += similar(x[i - 1], y[i]);
                aligned += similar(x[i], y[i]);
                early += similar(x[i + 1], y[i]);
            }
        }
        const std::int64_t best = std::max({late, aligned, early});
        // The best of the three alignments decides. A block of 1000 samples at 0.01 is mono from
        // 10 similar samples on. In a format that cannot be measured the counts stay 0, yet the
        // block still enters m_compared.
        if (static_cast<double>(n) * m_countThreshold <= static_cast<double>(best)) ++m_monoBlocks;
        ++m_compared;
    }

private:
    bool m_windows;
    double m_sampleThreshold;
    double m_countThreshold;
    long long m_monoBlocks = 0;
    long long m_compared = 0;
};

}  // namespace

bool QATester::checkMono()
{
    return guarded(qaprobe::CheckId::Mono, false, [&](qaprobe::CheckCourse& course) -> bool {
        const int measurements = course.frameChecks("MonoFrameChecks");
        // The lower bound keeps the tolerance above zero; with a tolerance of zero, the strict
        // comparison would reject equal samples other than zeros.
        const double sampleThreshold = std::clamp(course.realSetting("MonoSingleSampleThreshold", "0.01"), 0.0001, 1.0);
        const double countThreshold =
            std::clamp(course.realSetting("MonoSimilarSampleCountThreshold", "0.01"), 0.01, 1.0);
        MonoMeasurement mono(course, sampleThreshold, countThreshold);
        // A failed run returns false, the same value as a programme found to be mono.
        if (course.runAudio(measurements, mono) == qaprobe::CourseEnd::Failed) return false;
        const bool result = mono.notMono();
        course.complete();
        return result;
    });
}
