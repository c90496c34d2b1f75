#include "watermark/QelDll/engine/BandPassStage.h"

#include <algorithm>
#include <stdexcept>

namespace qel {

BandPassStage::BandPassStage(const BandPassDesign& design, int blockLength)
    : m_a(design.Denominator()), m_b(design.Numerator()), m_zi(design.InitialState()), m_blockLength(blockLength)
{
    if (m_b[1] != 0.0 || m_b[3] != 0.0 || m_b[5] != 0.0 || m_b[7] != 0.0)
        throw std::logic_error("band-pass numerator must be even in z^-1");
    for (auto& work : m_work) work.assign(static_cast<std::size_t>(blockLength) + 2 * P, 0.0);
}

namespace {

// Direct form II transposed, written out for order 8 over plain locals so
// that the state stays in registers; a[0] is 1 and never divides. The zeros
// of the filter sit at -1 and +1 in pairs, so the numerator is even in z^-1
// (b1 = b3 = b5 = b7 = 0 exactly) and those terms are left out.
struct Coefficients {
    double b0, b2, b4, b6, b8;
    double a1, a2, a3, a4, a5, a6, a7, a8;
};
// Value is double for one channel, or Pair for two channels in the two
// lanes of one vector: the same operations in the same order, so each lane's
// result is bit for bit the scalar one, and the state stays in registers.
using Pair = double __attribute__((vector_size(16)));
template <typename Value>
struct StateOf {
    Value z0{}, z1{}, z2{}, z3{}, z4{}, z5{}, z6{}, z7{};
};
using State = StateOf<double>;

template <typename Value>
inline Value Step(const Coefficients& k, StateOf<Value>& s, Value u)
{
    const Value y = k.b0 * u + s.z0;
    s.z0 = s.z1 - k.a1 * y;
    s.z1 = k.b2 * u + s.z2 - k.a2 * y;
    s.z2 = s.z3 - k.a3 * y;
    s.z3 = k.b4 * u + s.z4 - k.a4 * y;
    s.z4 = s.z5 - k.a5 * y;
    s.z5 = k.b6 * u + s.z6 - k.a6 * y;
    s.z6 = s.z7 - k.a7 * y;
    s.z7 = k.b8 * u - k.a8 * y;
    return y;
}

State Initial(const std::array<double, BandPassStage::N>& zi, double scale)
{
    return {zi[0] * scale, zi[1] * scale, zi[2] * scale, zi[3] * scale,
            zi[4] * scale, zi[5] * scale, zi[6] * scale, zi[7] * scale};
}

// Runs the recursion in place over w[from], w[from + stride], ... up to (not
// including) w[to] for C channels side by side.
template <int C>
void Run(const Coefficients& k, std::array<double*, C> w, std::array<State, C> s, int from, int to, int stride)
{
    if constexpr (C == 1) {
        for (int i = from; i != to; i += stride) w[0][i] = Step(k, s[0], w[0][i]);
    } else {
        StateOf<Pair> p{{s[0].z0, s[1].z0}, {s[0].z1, s[1].z1}, {s[0].z2, s[1].z2}, {s[0].z3, s[1].z3},
                        {s[0].z4, s[1].z4}, {s[0].z5, s[1].z5}, {s[0].z6, s[1].z6}, {s[0].z7, s[1].z7}};
        for (int i = from; i != to; i += stride) {
            const Pair y = Step(k, p, Pair{w[0][i], w[1][i]});
            w[0][i] = y[0];
            w[1][i] = y[1];
        }
    }
}

}  // namespace

template <typename Sample, int C>
void BandPassStage::Filter(const std::array<const Sample*, C>& x, const std::array<double*, C>& out)
{
    static_assert(N == 8 && (C == 1 || C == 2));
    const int L = m_blockLength;
    const int n = L + 2 * P;
    const Coefficients k{m_b[0], m_b[2], m_b[4], m_b[6], m_b[8], m_a[1], m_a[2],
                         m_a[3], m_a[4], m_a[5], m_a[6], m_a[7], m_a[8]};
    std::array<double*, C> w;
    std::array<State, C> start;
    for (int c = 0; c < C; ++c) {
        // The block between its two odd reflections, computed in integer
        // arithmetic (wide enough for 24-bit input). The engine only builds
        // blocks far longer than P.
        w[c] = m_work[c].data();
        const std::int64_t first = x[c][0];
        const std::int64_t last = x[c][L - 1];
        for (int i = 0; i < P; ++i) {
            w[c][i] = static_cast<double>(2 * first - x[c][P - i]);
            w[c][P + L + i] = static_cast<double>(2 * last - x[c][L - 2 - i]);
        }
        for (int i = 0; i < L; ++i) w[c][P + i] = static_cast<double>(x[c][i]);
        start[c] = Initial(m_zi, w[c][0]);
    }
    Run<C>(k, w, start, 0, n, 1);
    for (int c = 0; c < C; ++c) start[c] = Initial(m_zi, w[c][n - 1]);
    // Backward over the reflection behind the block and the block itself;
    // the reflection in front of it is not needed any more.
    Run<C>(k, w, start, n - 1, P - 1, -1);
    for (int c = 0; c < C; ++c) std::copy(w[c] + P, w[c] + P + L, out[c]);
}

void BandPassStage::FilterBlock(const std::int16_t* samples, double* out) { Filter<std::int16_t, 1>({samples}, {out}); }
void BandPassStage::FilterBlock(const std::int32_t* samples, double* out) { Filter<std::int32_t, 1>({samples}, {out}); }
void BandPassStage::FilterBlocks(const std::int16_t* channel0, const std::int16_t* channel1, double* out0, double* out1)
{
    Filter<std::int16_t, 2>({channel0, channel1}, {out0, out1});
}
void BandPassStage::FilterBlocks(const std::int32_t* channel0, const std::int32_t* channel1, double* out0, double* out1)
{
    Filter<std::int32_t, 2>({channel0, channel1}, {out0, out1});
}

}  // namespace qel
