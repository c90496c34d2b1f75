#include "qaprobe/PhaseSearch.h"

#include "qaprobe/AudioSamples.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace qaprobe {

namespace {

// Pairs summed between two looks at the stopping point: small enough to stop
// early, large enough for the vector loop, and |d| >> s (at most 511) times
// this fits a 16-bit partial sum.
constexpr int kStep = 128;
// Every this many samples the coarse pass looks at one pair.
constexpr int kCoarseStride = 16;

// The loader runs a clone's resolver before ThreadSanitizer's runtime is up,
// and the compiler instruments that resolver all the same (no attribute
// reaches it): such builds crash at load, so they keep the default code only.
#if defined(__SANITIZE_THREAD__)
#define QAPROBE_CLONES
#else
#define QAPROBE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// |x - y| >> Shift as max - min in the unsigned type of the samples' width,
// which holds every difference exactly; written so that the vectoriser
// keeps 16-bit samples in 16-bit lanes.
template <int Shift>
inline std::uint16_t Quantised(std::int16_t x, std::int16_t y)
{
    const std::uint16_t hi = std::uint16_t(std::max(x, y));
    const std::uint16_t lo = std::uint16_t(std::min(x, y));
    return std::uint16_t(std::uint16_t(hi - lo) >> Shift);
}

template <int Shift>
inline unsigned Quantised(std::int32_t x, std::int32_t y)
{
    const std::uint32_t hi = std::uint32_t(std::max(x, y));
    const std::uint32_t lo = std::uint32_t(std::min(x, y));
    return (hi - lo) >> Shift;
}

// Sum of the quantised differences of len pairs; stops, with a partial sum
// of at least stopAt, as soon as the sum reaches stopAt.
template <int Shift, class T>
__attribute__((always_inline)) inline std::int64_t Distance(const T* x, const T* y, int len, std::int64_t stopAt)
{
    std::int64_t sum = 0;
    for (int start = 0; start < len; start += kStep) {
        const int end = std::min(len, start + kStep);
        // The partial sum in lanes as wide as the samples.
        std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t> part = 0;
        for (int i = start; i < end; ++i) part += Quantised<Shift>(x[i], y[i]);
        sum += part;
        if (sum >= stopAt) return sum;
    }
    return sum;
}

template <int Shift, class T>
__attribute__((always_inline)) inline int Search(const std::vector<T>& x, const std::vector<T>& y)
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
    for (int p = 0; p < stride; ++p) {
        xPhase[p].reserve(n / stride + 1);
        yPhase[p].reserve(n / stride + 1);
        for (int i = p; i < n; i += stride) {
            xPhase[p].push_back(x[i]);
            yPhase[p].push_back(y[i]);
        }
    }
    int guess = 0;
    std::int64_t guessDistance = kNever;
    for (int o = 0; o < offsets; ++o) {
        const int pairs = (n - o + stride - 1) / stride;
        const int phase = o % stride;
        const int skip = o / stride;
        const std::int64_t sa = Distance<Shift>(xPhase[phase].data() + skip, yPhase[0].data(), pairs, kNever);
        const std::int64_t sb = Distance<Shift>(xPhase[0].data(), yPhase[phase].data() + skip, pairs, kNever);
        const std::int64_t distance = std::min(sa, sb) * n / pairs;
        if (distance < guessDistance) {
            guessDistance = distance;
            guess = o;
        }
    }
    auto score = [&](int o, std::int64_t limit) {
        const int len = n - o;
        const std::int64_t stopAt = limit == kNever ? kNever : limit * len;
        const std::int64_t sa = Distance<Shift>(x.data() + o, y.data(), len, stopAt);
        const std::int64_t sb = Distance<Shift>(x.data(), y.data() + o, len, stopAt);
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

// One clone per instruction set, each with its kernels inlined.
QAPROBE_CLONES int Search8(const std::vector<std::int16_t>& x, const std::vector<std::int16_t>& y)
{
    return Search<0>(x, y);
}

QAPROBE_CLONES int Search16(const std::vector<std::int16_t>& x, const std::vector<std::int16_t>& y)
{
    return Search<7>(x, y);
}

QAPROBE_CLONES int Search32(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& y)
{
    return Search<23>(x, y);
}

template <class T>
std::vector<T> Values(const KFAudioSample& chunk, int n)
{
    std::vector<T> values(n);
    if (chunk.sampleFormat == 0) {
        for (int i = 0; i < n; ++i) values[i] = static_cast<T>(SignedSample(chunk, i));
    } else if (n > 0) {
        std::memcpy(values.data(), chunk.data, size_t(n) * sizeof(T));  // 16- and 32-bit: as they are
    }
    return values;
}

}  // namespace

int BestPhaseOffset(const KFAudioSample& a, const KFAudioSample& b)
{
    if (!MeasurableFormat(a.sampleFormat) || a.sampleFormat != b.sampleFormat) return 0;
    const int n = std::min(a.sampleCount, b.sampleCount);
    switch (a.sampleFormat) {
        case 0:
            return Search8(Values<std::int16_t>(a, n), Values<std::int16_t>(b, n));
        case 1:
            return Search16(Values<std::int16_t>(a, n), Values<std::int16_t>(b, n));
        default:
            return Search32(Values<std::int32_t>(a, n), Values<std::int32_t>(b, n));
    }
}

}  // namespace qaprobe
