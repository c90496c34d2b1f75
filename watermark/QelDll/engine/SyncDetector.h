#pragma once
#include "watermark/QelDll/engine/BlockKernel.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qel {

// Finds the sync pattern with a 6-sample alignment: for every candidate
// offset into a two-block energy window it reads one soft value per block
// into a ring of the last 20 blocks and correlates the ring with the
// detection reference.
class SyncDetector final {
public:
    static constexpr int kRows = 20;
    static constexpr int kOffsetStep = 6;
    static constexpr double kThreshold = 13.0;
    // Below kThreshold a score above kLowThreshold counts when it is at
    // least kAgreement of the rows' summed magnitudes.
    static constexpr double kLowThreshold = 9.0;
    static constexpr double kAgreement = 0.9;

    SyncDetector(BlockKernel& kernel, int blockLength);

    // The energy array: per-sample band energy of the previous block (first
    // half) and of the current block (second half).
    double* FirstHalf() { return m_energy.data(); }
    double* SecondHalf() { return m_energy.data() + m_blockLength; }
    void ShiftEnergies();

    // Reads the candidate soft values of the energy window into ring row slot.
    void Update(int slot);
    // Correlates the 20 rows, oldest first from slot; true when the best
    // score exceeds the threshold, or the low threshold with the rows in
    // near-full agreement with the pattern.
    bool Test(int slot);

    void AcceptWeakPeaks(bool accept) { m_acceptWeakPeaks = accept; }

    double BestScore() const { return m_bestScore; }
    int BestOffset() const { return m_bestOffset; }

private:
    BlockKernel& m_kernel;
    int m_bestOffset = 0;
    double m_bestScore = -1.0;
    int m_offsetCount;
    int m_blockLength;
    int m_half;
    std::vector<double> m_energy;
    std::vector<std::vector<double>> m_ring;
    std::vector<double> m_score;
    std::array<std::int16_t, kRows> m_reference{};
    bool m_acceptWeakPeaks = true;
};

}  // namespace qel
