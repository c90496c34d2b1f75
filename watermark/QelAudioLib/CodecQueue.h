#pragma once
#include "platform/codecs/AudioCodec.h"

#include <cstdint>
#include <vector>

namespace qelaudio {

// The codec's input queue: room for three input blocks. A block that does not
// fit is refused whole, so the caller knows nothing was taken.
class CodecQueue final {
public:
    bool Setup(std::size_t inputBlockSize);
    void Free();
    bool Push(const std::uint8_t* data, std::size_t bytes, std::size_t zeroFill, bool endOfStream);
    // The queued bytes as the codec's input block; Consumed() drops what it read.
    plenk::codecs::MediaBlock View();
    void Consumed(const plenk::codecs::MediaBlock& view);
    std::size_t Size() const { return m_end - m_start; }

private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    bool m_endOfStream = false;
};

}  // namespace qelaudio
