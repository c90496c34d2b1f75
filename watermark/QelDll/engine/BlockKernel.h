#pragma once
#include "watermark/QelDll/engine/BandPassStage.h"

#include <cstdint>
#include <vector>

namespace qel {

// One symbol per block: the normalised difference d = (E1 - E2) / (E1 + E2)
// between the band energies of the block's two halves is moved onto a point
// of the odd lattice (symbol +1) or of the even lattice (symbol -1), and read
// back as a soft value in -1 .. 1 from the nearest point.
class BlockKernel final {
public:
    BlockKernel(BandPassStage& stage, int blockLength, int channels);

    // Marks the block; symbol 1 selects the odd lattice, anything else the even one.
    template <typename Sample>
    void EmbedSymbol(Sample* channel0, Sample* channel1, std::int16_t symbol);

    template <typename Sample>
    double SoftValue(const Sample* channel0, const Sample* channel1);

    // Per-sample band energy of the block (summed over the channels).
    template <typename Sample>
    void BandEnergies(const Sample* channel0, const Sample* channel1, double* destination);

    // Soft value of a measured difference d (nearest lattice point, ties to
    // the earlier point in list order).
    static double SoftOfDifference(double d);
    // The point of one lattice nearest to d (ties to the earlier point).
    static double NearestPoint(double d, bool oddLattice);

    // Scale applied to every sample of a marked block.
    static constexpr float kAttenuation = 0.99f;

private:
    template <typename Sample>
    double Measure(const Sample* channel0, const Sample* channel1, double* f0, double* f1);
    bool Stereo() const { return m_channels == 2; }

    BandPassStage& m_stage;
    std::vector<double> m_measure0;
    std::vector<double> m_measure1;
    std::vector<double> m_embed0;
    std::vector<double> m_embed1;
    double m_lastEnergy = 0.0;  // band energy of the last block measured
    int m_blockLength;
    int m_half;
    int m_channels;
};

}  // namespace qel
