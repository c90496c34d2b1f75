#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

// One little-endian sample of 16 or 24 bits.
inline std::int32_t ReadPcmSample(const std::uint8_t* p, int bytesPerSample)
{
    if (bytesPerSample == 3) {
        const std::uint32_t raw = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
        return static_cast<std::int32_t>(raw << 8) >> 8;  // sign-extend from bit 23
    }
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

// The last stretch of a detector's input, interleaved PCM as it arrived, so
// that blocks already passed can be read again at an alignment found later.
class InputHistory final {
public:
    // Keeps up to `frames` frames of `channels` samples of `bytesPerSample`.
    void Reset(std::size_t frames, int channels, int bytesPerSample);
    void Clear();
    void Append(const std::uint8_t* pcm, std::size_t byteCount);
    // Frames appended since Reset.
    std::uint64_t FramesIn() const { return m_framesIn; }
    // True when frames [frame, frame + count) are all still kept.
    bool Holds(std::uint64_t frame, int count) const;
    // Copies frames [frame, frame + count) into one array per channel; the
    // caller checks Holds first.
    template <typename Sample>
    void Copy(std::uint64_t frame, int count, std::array<Sample*, 2> to) const;

private:
    std::int32_t SampleAt(std::uint64_t frame, int channel) const;

    std::vector<std::uint8_t> m_ring;
    std::size_t m_ringFrames = 0;
    std::size_t m_frameBytes = 0;
    int m_channels = 0;
    int m_bytesPerSample = 2;
    std::uint64_t m_framesIn = 0;
};

template <typename Sample>
void InputHistory::Copy(std::uint64_t frame, int count, std::array<Sample*, 2> to) const
{
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < m_channels; ++c) to[c][k] = static_cast<Sample>(SampleAt(frame + k, c));
}

}  // namespace qel
