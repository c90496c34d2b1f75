#include "BandPassStage.h"

namespace qel {

BandPassStage::BandPassStage(const BandPassDesign& design, int blockLength)
    : m_a(design.Denominator()), m_b(design.Numerator()), m_zi(design.InitialState()),
      m_blockLength(blockLength) {}

void BandPassStage::FilterBlock(const std::int16_t* samples, double* out) { Filter(samples, out); }
void BandPassStage::FilterBlock(const std::int32_t* samples, double* out) { Filter(samples, out); }

void BandPassStage::ResetState(double scale) {
    for (int j = 0; j < N; ++j)
        m_z[j] = m_zi[j] * scale;
}

// Direct form II transposed; a[0] is 1 and never divides.
inline double BandPassStage::Step(double u) {
    const double y = m_b[0] * u + m_z[0];
    for (int j = 0; j < N - 1; ++j)
        m_z[j] = m_b[j + 1] * u + m_z[j + 1] - m_a[j + 1] * y;
    m_z[N - 1] = m_b[N] * u - m_a[N] * y;
    return y;
}

template <typename Sample>
void BandPassStage::Filter(const Sample* x, double* out) {
    const int L = m_blockLength;
    // Odd reflection in integer arithmetic (wide enough for 24-bit input).
    const std::int64_t first = x[0];
    const std::int64_t last = x[L - 1];
    // (The engine only builds blocks far longer than P.)
    for (int i = 0; i < P; ++i) {
        m_pre[i] = static_cast<double>(2 * first - x[P - i]);
        m_post[i] = static_cast<double>(2 * last - x[L - 2 - i]);
    }

    ResetState(m_pre[0]);
    for (double& v : m_pre)
        v = Step(v);
    for (int i = 0; i < L; ++i)
        out[i] = Step(static_cast<double>(x[i]));
    for (double& v : m_post)
        v = Step(v);

    ResetState(m_post[P - 1]);
    for (int i = P - 1; i >= 0; --i)
        Step(m_post[i]);
    for (int i = L - 1; i >= 0; --i)
        out[i] = Step(out[i]);
}

}  // namespace qel
