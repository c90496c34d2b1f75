#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace qel {

// Rate-1/3 turbo code: two recursive systematic convolutional encoders
// (feedback 1 + D + D^2, parity 1 + D^2, four states) joined by a
// pseudo-random interleaver; the first encoder is terminated with two tail
// steps, the second is not. Decoding runs two soft-output Viterbi component
// decoders for ten iterations. One codec serves one encoding or one decode.
class TurboCodec final {
public:
    static constexpr int kIterations = 10;

    // The four-state trellis of the component code; a state (s1, s2), s1 the
    // more recent register bit, is numbered 2 * s1 + s2.
    struct Trellis {
        std::array<std::array<int, 2>, 4> next{};     // [state][input]
        std::array<std::array<int, 2>, 4> parity{};   // [state][input]
        std::array<std::array<int, 2>, 4> from{};     // predecessors, by state number
        std::array<std::array<int, 2>, 4> fromBit{};  // input bit on the branch from[d][k] -> d
    };

    // informationBits: K; the trellis has L = K + 2 steps.
    explicit TurboCodec(int informationBits);

    // The interleaver pi of L positions, drawn from the private generator
    // with the fixed seed: the same for every codec of the same length.
    void BuildInterleaver();
    const std::vector<int>& Interleaver() const { return m_interleaver; }

    // bits: K values 0 or 1. Produces 3L symbols +1 / -1 (bit 1 -> +1) in
    // the order systematic, parity 1, parity 2 per step.
    void Encode(const int* bits);
    bool GetEncoded(std::vector<int>& out) const;

    // received: 3L soft values in the order of the encoded symbols. Uses the
    // given interleaver, or builds its own when none is given.
    void Decode(const double* received, const std::vector<int>* interleaver = nullptr);
    // The K decided bits; false before Decode.
    bool GetDecoded(std::vector<int>& out) const;

    static Trellis BuildTrellis();

    // Soft-output Viterbi over L steps. decoder 1 ends in state 0 (terminated
    // trellis), decoder 2 in the state with the best final metric.
    // pairs: 2L values (systematic, parity) per step.
    void Sova(const Trellis& trellis, const double* apriori, double* output, const double* pairs, int whichDecoder);

    int K() const { return m_k; }
    int L() const { return m_l; }

private:
    std::vector<int> m_bits;
    int m_k;
    std::vector<int> m_symbols;
    bool m_encoded = false;
    bool m_decoded = false;
    std::vector<int> m_interleaver;
    int m_l;

    // Component decoder work, L x 4 each, allocated once per codec.
    std::vector<double> m_metric;
    std::vector<double> m_delta;
    std::vector<std::int8_t> m_survivor;
    std::vector<std::int8_t> m_decision;
    std::vector<int> m_bestStates;
    std::vector<int> m_bestBits;
};

}  // namespace qel
