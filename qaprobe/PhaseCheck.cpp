// checkAudioPhase: how many samples one channel lags the other, on average
// over the blocks, tested against a threshold.
#include "qaprobe/ChannelPair.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/PhaseSearch.h"
#include "qaprobe/QATester.h"
#include "qaprobe/WaveformWindow.h"

#include <algorithm>

namespace {

// Gathers one lag for each pair of blocks given to compare; inPhase divides the sum by the number
// of blocks once the course has ended.
class PhaseMeasurement final : public qaprobe::ChannelPairMeasurement {
public:
    explicit PhaseMeasurement(const qaprobe::CheckCourse& course) : m_windows(course.windowsOn()) {}

    Limit limit() const override { return Limit::RemainingSamples; }

    // Average lag below the threshold; false with no block measured.
    bool inPhase(int threshold) const
    {
        // The block count is tested first, which keeps the division from a zero divisor. A mean
        // equal to the threshold fails: lags 150 and 250 average 200, not below 200.
        return m_blocks > 0 && threshold > static_cast<double>(m_offsetTotal) / static_cast<double>(m_blocks);
    }

protected:
    void compare(const KFAudioSample& a, const KFAudioSample& b) override
    {
        if (m_windows) qaprobe::ShowWaveform("Phase Check", a, b);
        // The lag is never negative, whichever channel leads, so opposite lags add up instead of
        // cancelling.
        m_offsetTotal += qaprobe::BestPhaseOffset(a, b);
        ++m_blocks;
    }

private:
    bool m_windows;
    long long m_offsetTotal = 0;
    long long m_blocks = 0;
};

}  // namespace

bool QATester::checkAudioPhase()
{
    return guarded(qaprobe::CheckId::Phase, false, [&](qaprobe::CheckCourse& course) -> bool {
        const int measurements = course.frameChecks("PhaseFrameChecks");
        // No mean lag is below 0, so a setting under 1 could never pass; it is raised to 1.
        const int threshold = std::max(1, course.intSetting("PhaseSampleOffsetThreshold", "200"));
        PhaseMeasurement phase(course);
        if (course.runAudio(measurements, phase) == qaprobe::CourseEnd::Failed) return false;
        const bool result = phase.inPhase(threshold);
        course.complete();
        return result;
    });
}
