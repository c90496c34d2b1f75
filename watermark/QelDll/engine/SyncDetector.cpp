#include "watermark/QelDll/engine/SyncDetector.h"

#include "watermark/QelDll/engine/WatermarkConstants.h"

#include <algorithm>
#include <cmath>

namespace qel {

SyncDetector::SyncDetector(BlockKernel& kernel, int blockLength)
    : m_kernel(kernel),
      m_offsetCount(blockLength / kOffsetStep),
      m_blockLength(blockLength),
      m_half(blockLength / 2),
      m_energy(2 * static_cast<std::size_t>(blockLength), 0.0),
      m_ring(kRows, std::vector<double>(m_offsetCount, 0.0)),
      m_score(m_offsetCount, 0.0)
{
    static_assert(constants::kReferenceLength == kRows);
    for (int j = 0; j < kRows; ++j) m_reference[j] = constants::kSyncPattern[constants::kReferenceFirst + j];
}

void SyncDetector::ShiftEnergies() { std::copy(SecondHalf(), SecondHalf() + m_blockLength, FirstHalf()); }

void SyncDetector::Update(int slot)
{
    std::vector<double>& row = m_ring[slot];
    const double* e = m_energy.data();
    double e1 = 0.0;
    double e2 = 0.0;
    for (int i = 0; i < m_half; ++i) {
        e1 += e[i];
        e2 += e[m_half + i];
    }
    for (int k = 0; k < m_offsetCount; ++k) {
        const int o = k * kOffsetStep;
        if (k > 0) {
            // Slide both windows by one step instead of summing them afresh.
            const int previous = o - kOffsetStep;
            for (int i = 0; i < kOffsetStep; ++i) {
                e1 += e[previous + m_half + i] - e[previous + i];
                e2 += e[previous + 2 * m_half + i] - e[previous + m_half + i];
            }
        }
        // Rounding in the running sums can leave a tiny negative residue
        // after loud audio; an energy is never below zero.
        const double w1 = std::max(e1, 0.0);
        const double w2 = std::max(e2, 0.0);
        const double sum = w1 + w2;
        const double d = sum > 0.0 ? (w1 - w2) / sum : 0.0;
        row[k] = BlockKernel::SoftOfDifference(d);
    }
}

bool SyncDetector::Test(int slot)
{
    std::fill(m_score.begin(), m_score.end(), 0.0);
    for (int j = 0; j < kRows; ++j) {
        const std::vector<double>& row = m_ring[(slot + j) % kRows];
        const double r = m_reference[j];
        for (int k = 0; k < m_offsetCount; ++k) m_score[k] += r * row[k];
    }
    m_bestScore = -1.0;
    m_bestOffset = 0;
    for (int k = 0; k < m_offsetCount; ++k) {
        if (m_score[k] > m_bestScore) {
            m_bestScore = m_score[k];
            m_bestOffset = k * kOffsetStep;
        }
    }
    if (m_bestScore > kThreshold) return true;
    // A weaker peak (a lossy copy reads every symbol closer to the middle
    // of the lattices) counts when the rows agree with the pattern almost
    // symbol for symbol; the CRC judges whatever the lock collects.
    if (!m_acceptWeakPeaks || m_bestScore <= kLowThreshold) return false;
    double magnitude = 0.0;
    const int k = m_bestOffset / kOffsetStep;
    for (int j = 0; j < kRows; ++j) magnitude += std::fabs(m_ring[j][k]);
    return m_bestScore > kAgreement * magnitude;
}

}  // namespace qel
