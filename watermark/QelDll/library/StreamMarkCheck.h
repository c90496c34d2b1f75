#pragma once
#include "watermark/QelDll/library/BlockStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qel {

// Looks for the payload in PCM handed to it piece by piece, as a detection
// of the finished copy does, and stops looking once it has found it.
class StreamMarkCheck final {
public:
    // wholeMarksOnly: as WatermarkEngine::PrepareDetection takes it.
    // 0 or a status.
    std::int32_t Start(int sampleRate, int channels, std::size_t largestInput, int payloadLength, bool wholeMarksOnly);

    void Feed(const std::uint8_t* data, std::size_t size);

    // A mark has been read so far.
    bool found() const { return m_found; }

    // After the last Feed: true when the PCM held the payload.
    bool Found(const char* payload, int payloadLength);

private:
    std::unique_ptr<BlockStream> m_stream;
    bool m_found = false;
};

}  // namespace qel
