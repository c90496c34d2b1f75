/*
 * Keeps the latest PCM frames in a byte ring. The write position comes from the running frame
 * count, so an absolute frame number maps to its slot by modulo. Until Reset has sized the ring,
 * Append drops its input and Holds answers false.
 */
#include "watermark/QelDll/engine/InputHistory.h"

#include <algorithm>
#include <cstring>

namespace qel {

void InputHistory::Reset(std::size_t frames, int channels, int bytesPerSample)
{
    m_channels = channels;
    m_bytesPerSample = bytesPerSample;
    m_frameBytes = static_cast<std::size_t>(channels) * bytesPerSample;
    m_ringFrames = frames;
    m_ring.assign(frames * m_frameBytes, 0);
    m_framesIn = 0;
}

void InputHistory::Clear()
{
    m_ring = {};
    m_ringFrames = 0;
    m_framesIn = 0;
}

void InputHistory::Append(const std::uint8_t* pcm, std::size_t byteCount)
{
    if (m_ringFrames == 0) return;
    const std::size_t frames = byteCount / m_frameBytes;
    for (std::size_t k = 0; k < frames;) {
        const std::size_t at = (m_framesIn + k) % m_ringFrames;
        // A run stops at the ring's end: 5 frames at slot 8 of 10 are copied as 2, then 3.
        const std::size_t run = std::min(frames - k, m_ringFrames - at);
        std::memcpy(&m_ring[at * m_frameBytes], pcm + k * m_frameBytes, run * m_frameBytes);
        k += run;
    }
    m_framesIn += frames;
}

bool InputHistory::Holds(std::uint64_t frame, int count) const
{
    // With 25 frames in and a ring of 10, frame 15 is the oldest one kept.
    return m_ringFrames > 0 && frame + count <= m_framesIn && m_framesIn - frame <= m_ringFrames;
}

std::int32_t InputHistory::SampleAt(std::uint64_t frame, int channel) const
{
    return ReadPcmSample(&m_ring[(frame % m_ringFrames) * m_frameBytes + channel * m_bytesPerSample], m_bytesPerSample);
}

}  // namespace qel
