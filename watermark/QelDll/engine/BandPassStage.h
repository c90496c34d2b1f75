#pragma once
#include "watermark/QelDll/engine/BandPassDesign.h"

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
    // The same for two channels at once (faster than two calls).
    void FilterBlocks(const std::int16_t* channel0, const std::int16_t* channel1, double* out0, double* out1);
    void FilterBlocks(const std::int32_t* channel0, const std::int32_t* channel1, double* out0, double* out1);

    int BlockLength() const { return m_blockLength; }

private:
    template <typename Sample, int C>
    void Filter(const std::array<const Sample*, C>& x, const std::array<double*, C>& out);

    std::array<double, N + 1> m_a;
    std::array<double, N + 1> m_b;
    std::array<double, N> m_zi;
    int m_blockLength;
    // Per channel: reflection in front, the block, reflection behind.
    std::array<std::vector<double>, 2> m_work;
};

}  // namespace qel
