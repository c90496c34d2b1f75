// Decoding side of TurboCodec: the soft-output Viterbi component decoder and
// the iterative exchange of extrinsic values between the two decoders.
#include "watermark/QelDll/engine/TurboCodec.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// Start metric of states without a path; real path sums must stay above it to win the comparison.
constexpr double kUnreached = -10000.0;
constexpr double kSure = 10000.0;
constexpr int kWindow = 30;
constexpr int kStates = 4;

}  // namespace

// A forward pass keeps the better branch into each state and the gap to the loser, a traceback
// yields the decided bits, and a last pass turns the gaps into signed soft values. The tables are
// refilled on every call, so nothing carries over between the two component decoders.
void TurboCodec::Sova(const Trellis& trellis, const double* apriori, double* output, const double* pairs,
                      int whichDecoder)
{
    const int L = m_l;
    const std::size_t cells = static_cast<std::size_t>(L) * kStates;
    m_metric.assign(cells, kUnreached);
    m_delta.assign(cells, kSure);
    m_survivor.assign(cells, 0);
    m_decision.assign(cells, 0);
    auto at = [](int t, int state) { return static_cast<std::size_t>(t) * kStates + state; };
    auto branchMetric = [&](int t, int s, int b) {
        const double x = b ? 1.0 : -1.0;
        const double xp = trellis.parity[s][b] ? 1.0 : -1.0;
        // The factor 0.5 keeps outputs on the scale of the inputs: flipping a bit whose systematic
        // value is 0.8 moves the metric by 0.8. Decode relies on this when it subtracts inputs
        // from outputs.
        return 0.5 * (x * pairs[2 * t] + xp * pairs[2 * t + 1] + x * apriori[t]);
    };

    // Step 0 leaves the zero state only.
    for (int b = 0; b < 2; ++b) {
        const int d = trellis.next[0][b];
        m_metric[at(0, d)] = branchMetric(0, 0, b);
        m_survivor[at(0, d)] = 0;
        m_decision[at(0, d)] = static_cast<std::int8_t>(b);
    }
    for (int t = 1; t < L; ++t) {
        for (int d = 0; d < kStates; ++d) m_survivor[at(t, d)] = static_cast<std::int8_t>(trellis.from[d][0]);
        for (int s = 0; s < kStates; ++s) {
            for (int b = 0; b < 2; ++b) {
                const double candidate = m_metric[at(t - 1, s)] + branchMetric(t, s, b);
                const std::size_t cell = at(t, trellis.next[s][b]);
                // After both arrivals the entry is the gap between the two paths.
                m_delta[cell] = std::fabs(candidate - m_metric[cell]);
                if (candidate > m_metric[cell]) {
                    m_metric[cell] = candidate;
                    m_survivor[cell] = static_cast<std::int8_t>(s);
                    m_decision[cell] = static_cast<std::int8_t>(b);
                }
            }
        }
    }

    int end = 0;
    // On equal final metrics the lower state number wins.
    if (whichDecoder != 1) {
        for (int s = 1; s < kStates; ++s)
            if (m_metric[at(L - 1, s)] > m_metric[at(L - 1, end)]) end = s;
    }
    m_bestStates.resize(L);
    m_bestBits.resize(L);
    int state = end;
    for (int t = L - 1; t >= 0; --t) {
        m_bestStates[t] = state;
        m_bestBits[t] = m_decision[at(t, state)];
        state = m_survivor[at(t, state)];
    }

    // The reliability of bit t is the smallest gap to a competing path that
    // merges within the window and decides bit t the other way.
    for (int t = 0; t < L; ++t) {
        // Near the end the window shrinks, so that i never passes step L - 1.
        const int window = std::min(kWindow, L - 1 - t);
        double reliability = kSure;
        for (int i = t; i <= t + window; ++i) {
            const int merge = m_bestStates[i];
            const int kept = m_survivor[at(i, merge)];
            // Each state has two predecessors; k picks the one the survivor did not come from. At
            // step 0 that branch has no real path, but its gap is still kSure and cannot lower the
            // result.
            const int k = trellis.from[merge][0] == kept ? 1 : 0;
            int competitorBit = trellis.fromBit[merge][k];
            if (i > t) {
                int x = trellis.from[merge][k];
                // Follows the losing path's own survivors back to step t, to see which bit it
                // would have decided there.
                for (int j = i - 1; j > t; --j) x = m_survivor[at(j, x)];
                competitorBit = m_decision[at(t, x)];
            }
            if (competitorBit != m_bestBits[t]) reliability = std::min(reliability, m_delta[at(i, merge)]);
        }
        // The sign carries the bit and the size its reliability: bit 0 with a gap of 3.5 gives
        // -3.5.
        output[t] = (2 * m_bestBits[t] - 1) * reliability;
    }
}

void TurboCodec::Decode(const double* received, const std::vector<int>* interleaver)
{
    // A given interleaver must be a permutation of 0 to L - 1, since its values index the input
    // and the result.
    if (interleaver)
        m_interleaver = *interleaver;
    else
        BuildInterleaver();
    const std::vector<int>& pi = m_interleaver;
    const int L = m_l;
    const Trellis trellis = BuildTrellis();

    // Work rows: decoder input pairs, then extrinsic, a priori and output rows.
    std::vector<double> pairs1(2 * L), pairs2(2 * L);
    for (int i = 0; i < L; ++i) {
        pairs1[2 * i] = received[3 * i];
        pairs1[2 * i + 1] = received[3 * i + 1];
        // The systematic value is sent once, so decoder 2 fetches it through pi; its parity was
        // already produced in interleaved order.
        pairs2[2 * i] = received[3 * pi[i]];
        pairs2[2 * i + 1] = received[3 * i + 2];
    }
    std::vector<double> extrinsic(L, 0.0), apriori(L), output(L), extrinsic1(L);
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        Sova(trellis, extrinsic.data(), output.data(), pairs1.data(), 1);
        // Passes on just what decoder 1 added: output 3.0 less channel value 0.8 and prior 0.5
        // leaves 1.7. Otherwise a decoder would get its own input back as new evidence.
        for (int i = 0; i < L; ++i) extrinsic1[i] = output[i] - pairs1[2 * i] - extrinsic[i];
        for (int i = 0; i < L; ++i) apriori[i] = extrinsic1[pi[i]];
        Sova(trellis, apriori.data(), output.data(), pairs2.data(), 2);
        for (int i = 0; i < L; ++i) {
            // The two tail steps are no information bits and are skipped; each iteration
            // overwrites the decisions, so the last one stands.
            if (pi[i] < m_k) m_bits[pi[i]] = output[i] > 0.0 ? 1 : 0;
            // Writing through pi returns the values to decoder 1's order.
            extrinsic[pi[i]] = output[i] - pairs2[2 * i] - apriori[i];
        }
    }
    m_decoded = true;
}

}  // namespace qel
