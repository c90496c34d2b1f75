#pragma once
#include "BandPassDesign.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qel {

// Zero-phase application of the band-pass to one block: forward and backward
// through the same recursion, with odd reflections at both ends so that the
// block edges start and end without a step. No state passes between blocks.
class BandPassStage final {
public:
    static constexpr int N = BandPassDesign::kOrder;
    static constexpr int P = 3 * N;  // reflected samples at each end

    BandPassStage(const BandPassDesign& design, int blockLength);

    // Filters blockLength samples of one channel into out (blockLength values).
    void FilterBlock(const std::int16_t* samples, double* out);
    void FilterBlock(const std::int32_t* samples, double* out);

    int BlockLength() const { return m_blockLength; }

private:
    template <typename Sample>
    void Filter(const Sample* x, double* out);
    double Step(double u);
    void ResetState(double scale);

    std::array<double, N + 1> m_a;
    std::array<double, N + 1> m_b;
    std::array<double, N> m_zi;
    int m_blockLength;
    std::array<double, P> m_pre{};
    std::array<double, P> m_post{};
    std::array<double, N> m_z{};
};

}  // namespace qel
