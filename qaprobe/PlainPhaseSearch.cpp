/*
 * Scores every offset below half the block by brute force, widening all samples to 64 bits first
 * so that neither differences nor sums of 32-bit samples overflow.
 */
#include "qaprobe/AudioSamples.h"
#include "qaprobe/PhaseSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace qaprobe {

int PlainBestPhaseOffset(const KFAudioSample& a, const KFAudioSample& b)
{
    const int shift = a.sampleFormat == 1 ? 7 : a.sampleFormat == 2 ? 23 : 0;
    if (!MeasurableFormat(a.sampleFormat) || a.sampleFormat != b.sampleFormat) return 0;
    const int n = a.sampleCount < b.sampleCount ? a.sampleCount : b.sampleCount;
    std::vector<std::int64_t> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = SignedSample(a, i);
        y[i] = SignedSample(b, i);
    }
    int best = 0;
    std::int64_t bestScore = std::numeric_limits<std::int64_t>::max();
    // With fewer than two samples the loop does not run and the answer is 0.
    for (int o = 0; o < n / 2; ++o) {
        const int len = n - o;
        std::int64_t sa = 0;
        std::int64_t sb = 0;
        for (int i = 0; i < len; ++i) {
            sa += std::llabs(x[i + o] - y[i]) >> shift;
            sb += std::llabs(x[i] - y[i + o]) >> shift;
        }
        // Integer division creates ties: over 100 pairs, sums of 300 and 399 both score 3, and the
        // earlier offset stays.
        const std::int64_t score = std::min(sa / len, sb / len);
        if (score < bestScore) {
            bestScore = score;
            best = o;
        }
    }
    return best;
}

}  // namespace qaprobe
