#include "qaprobe/PhaseSearch.h"

#include "qaprobe/AudioSamples.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace qaprobe {

namespace {

// Pairs summed between two looks at the stopping point: small enough to stop
// early, large enough for the vector loop, and |d| >> s (at most 511) times
// this fits the 32-bit partial sum.
constexpr int kStep = 64;
// Every this many samples the coarse pass looks at one pair.
constexpr int kCoarseStride = 8;

#define QAPROBE_CLONES __attribute__((target_clones("avx2", "default")))

// |x - y| >> Shift: 8- and 16-bit samples widened to int, 32-bit ones as
// max - min in uint32, which holds every difference exactly. Written so that
// the vectoriser takes them.
template <int Shift>
inline unsigned Quantised(std::int16_t x, std::int16_t y)
{
    const int d = int(x) - int(y);
    return unsigned(d < 0 ? -d : d) >> Shift;
}

template <int Shift>
inline unsigned Quantised(std::int32_t x, std::int32_t y)
{
    const std::uint32_t hi = std::uint32_t(x > y ? x : y);
    const std::uint32_t lo = std::uint32_t(x > y ? y : x);
    return (hi - lo) >> Shift;
}

// Sum of the quantised differences of len pairs; stops, with a partial sum
// of at least stopAt, as soon as the sum reaches stopAt.
template <int Shift, class T>
std::int64_t Distance(const T* x, const T* y, int len, std::int64_t stopAt)
{
    std::int64_t sum = 0;
    for (int start = 0; start < len; start += kStep) {
        const int end = std::min(len, start + kStep);
        std::uint32_t part = 0;
        for (int i = start; i < end; ++i) part += Quantised<Shift>(x[i], y[i]);
        sum += part;
        if (sum >= stopAt) return sum;
    }
    return sum;
}

QAPROBE_CLONES std::int64_t Distance8(const std::int16_t* x, const std::int16_t* y, int len, std::int64_t stopAt)
{
    return Distance<0>(x, y, len, stopAt);
}

QAPROBE_CLONES std::int64_t Distance16(const std::int16_t* x, const std::int16_t* y, int len, std::int64_t stopAt)
{
    return Distance<7>(x, y, len, stopAt);
}

QAPROBE_CLONES std::int64_t Distance32(const std::int32_t* x, const std::int32_t* y, int len, std::int64_t stopAt)
{
    return Distance<23>(x, y, len, stopAt);
}

std::int64_t Distance(const std::int16_t* x, const std::int16_t* y, int len, int shift, std::int64_t stopAt)
{
    return shift == 0 ? Distance8(x, y, len, stopAt) : Distance16(x, y, len, stopAt);
}

std::int64_t Distance(const std::int32_t* x, const std::int32_t* y, int len, int, std::int64_t stopAt)
{
    return Distance32(x, y, len, stopAt);
}

template <class T>
int Search(const std::vector<T>& x, const std::vector<T>& y, int shift)
{
    const int n = static_cast<int>(x.size());
    const int offsets = n / 2;
    if (offsets <= 1) return 0;
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

    // A guess at the winner from every kCoarseStride-th pair; its exact
    // score bounds the best score from above, so that losing offsets stop
    // early. Phase p of a channel holds its samples p, p + stride, ...
    const int stride = kCoarseStride;
    std::vector<std::vector<T>> xPhase(stride), yPhase(stride);
    for (int p = 0; p < stride; ++p)
        for (int i = p; i < n; i += stride) {
            xPhase[p].push_back(x[i]);
            yPhase[p].push_back(y[i]);
        }
    int guess = 0;
    std::int64_t guessDistance = kNever;
    for (int o = 0; o < offsets; ++o) {
        const int pairs = (n - o + stride - 1) / stride;
        const int phase = o % stride;
        const int skip = o / stride;
        const std::int64_t sa = Distance(xPhase[phase].data() + skip, yPhase[0].data(), pairs, shift, kNever);
        const std::int64_t sb = Distance(xPhase[0].data(), yPhase[phase].data() + skip, pairs, shift, kNever);
        const std::int64_t distance = std::min(sa, sb) * n / pairs;
        if (distance < guessDistance) {
            guessDistance = distance;
            guess = o;
        }
    }
    auto score = [&](int o, std::int64_t limit) {
        const int len = n - o;
        const std::int64_t stopAt = limit == kNever ? kNever : limit * len;
        const std::int64_t sa = Distance(x.data() + o, y.data(), len, shift, stopAt);
        const std::int64_t sb = Distance(x.data(), y.data() + o, len, shift, stopAt);
        return std::min(sa / len, sb / len);
    };
    // No offset scores more than the guess and still wins.
    const std::int64_t bound = score(guess, kNever) + 1;

    int best = 0;
    std::int64_t bestScore = kNever;
    for (int o = 0; o < offsets; ++o) {
        // An offset wins with a score below both the best so far and the bound.
        const std::int64_t limit = std::min(bestScore, bound);
        const std::int64_t s = score(o, limit);
        if (s < limit) {
            bestScore = s;
            best = o;
        }
    }
    return best;
}

template <class T>
std::vector<T> Values(const KFAudioSample& chunk, int n)
{
    std::vector<T> values(n);
    for (int i = 0; i < n; ++i) values[i] = static_cast<T>(SignedSample(chunk, i));
    return values;
}

}  // namespace

int BestPhaseOffset(const KFAudioSample& a, const KFAudioSample& b)
{
    if (!MeasurableFormat(a.sampleFormat) || a.sampleFormat != b.sampleFormat) return 0;
    const int n = std::min(a.sampleCount, b.sampleCount);
    switch (a.sampleFormat) {
        case 0:
            return Search(Values<std::int16_t>(a, n), Values<std::int16_t>(b, n), 0);
        case 1:
            return Search(Values<std::int16_t>(a, n), Values<std::int16_t>(b, n), 7);
        default:
            return Search(Values<std::int32_t>(a, n), Values<std::int32_t>(b, n), 23);
    }
}

}  // namespace qaprobe
