#include "watermark/QelDll/engine/TurboCodec.h"

#include "watermark/QelDll/engine/WatermarkConstants.h"

#include <algorithm>
#include <numeric>

namespace qel {

namespace {

// SplitMix64: a small generator of our own, so that the interleaver does not
// depend on any C library's rand().
class InterleaverRandom final {
public:
    explicit InterleaverRandom(std::uint64_t seed) : m_state(seed) {}
    std::uint32_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }

private:
    std::uint64_t m_state;
};

// One step of the recursive encoder from state (s1, s2) with input d.
struct EncoderStep {
    int parity;
    int s1;
    int s2;
};
EncoderStep Advance(int d, int s1, int s2)
{
    const int a = d ^ s1 ^ s2;
    return {a ^ s2, a, s1};
}

}  // namespace

TurboCodec::TurboCodec(int informationBits)
    : m_bits(informationBits + 2, 0), m_k(informationBits), m_l(informationBits + 2)
{
}

void TurboCodec::BuildInterleaver()
{
    InterleaverRandom random(constants::kInterleaverSeed);
    std::vector<std::uint32_t> keys(m_l);
    for (std::uint32_t& key : keys) key = random.Next();
    m_interleaver.resize(m_l);
    std::iota(m_interleaver.begin(), m_interleaver.end(), 0);
    // Stable, so equal keys keep their positions' order on every platform.
    std::stable_sort(m_interleaver.begin(), m_interleaver.end(), [&](int x, int y) { return keys[x] < keys[y]; });
}

TurboCodec::Trellis TurboCodec::BuildTrellis()
{
    Trellis trellis;
    std::array<int, 4> arrivals{};
    for (int s = 0; s < 4; ++s) {
        for (int b = 0; b < 2; ++b) {
            const EncoderStep step = Advance(b, s >> 1, s & 1);
            const int d = 2 * step.s1 + step.s2;
            trellis.next[s][b] = d;
            trellis.parity[s][b] = step.parity;
            // Sources visited in state order, so predecessors come out sorted.
            trellis.from[d][arrivals[d]] = s;
            trellis.fromBit[d][arrivals[d]] = b;
            ++arrivals[d];
        }
    }
    return trellis;
}

void TurboCodec::Encode(const int* bits)
{
    BuildInterleaver();
    std::vector<int> y1(m_l), y2(m_l), y3(m_l);
    int s1 = 0;
    int s2 = 0;
    for (int i = 0; i < m_l; ++i) {
        // The two tail steps feed back the register so that it returns to 0.
        const int d = i < m_k ? (bits[i] & 1) : (s1 ^ s2);
        const EncoderStep step = Advance(d, s1, s2);
        y1[i] = d;
        y2[i] = step.parity;
        s1 = step.s1;
        s2 = step.s2;
    }
    std::copy(y1.begin(), y1.begin() + m_k, m_bits.begin());
    s1 = 0;
    s2 = 0;
    for (int i = 0; i < m_l; ++i) {
        const EncoderStep step = Advance(y1[m_interleaver[i]], s1, s2);
        y3[i] = step.parity;
        s1 = step.s1;
        s2 = step.s2;
    }
    m_symbols.resize(3 * static_cast<std::size_t>(m_l));
    for (int i = 0; i < m_l; ++i) {
        m_symbols[3 * i] = 2 * y1[i] - 1;
        m_symbols[3 * i + 1] = 2 * y2[i] - 1;
        m_symbols[3 * i + 2] = 2 * y3[i] - 1;
    }
    m_encoded = true;
}

bool TurboCodec::GetEncoded(std::vector<int>& out) const
{
    if (!m_encoded) return false;
    out = m_symbols;
    return true;
}

bool TurboCodec::GetDecoded(std::vector<int>& out) const
{
    if (!m_decoded) return false;
    out.assign(m_bits.begin(), m_bits.begin() + m_k);
    return true;
}

}  // namespace qel
