/*
 * Runs detection over PCM of 2 bytes per sample as it arrives: Start builds the engine and its
 * stream, Feed passes pieces on until a mark is read, and Found finishes the detection and
 * compares the payload.
 */
#include "watermark/QelDll/library/StreamMarkCheck.h"

#include "watermark/QelDll/QelDll.h"
#include "watermark/QelDll/library/JobSupport.h"

namespace qel {

std::int32_t StreamMarkCheck::Start(int sampleRate, int channels, std::size_t largestInput, int payloadLength,
                                    bool wholeMarksOnly)
{
    // Dropped first, so after a failed Start Feed does nothing and Found returns false.
    m_stream.reset();
    m_found = false;
    std::unique_ptr<WatermarkEngine> engine;
    std::int32_t status = MakeEngine(sampleRate, channels, 2, engine);
    if (status == 0 && !engine->PrepareDetection(payloadLength, wholeMarksOnly)) status = QEL_STATUS_BAD_PAYLOAD;
    if (status == 0) m_stream = std::make_unique<BlockStream>(std::move(engine), largestInput);
    return status;
}

void StreamMarkCheck::Feed(const std::uint8_t* data, std::size_t size)
{
    if (m_stream && !m_found) m_found = m_stream->Detect(data, size);
}

bool StreamMarkCheck::Found(const char* payload, int payloadLength)
{
    if (!m_stream) return false;
    // Input may end before Feed reports a mark, so the engine is finished here and its state asked
    // once more.
    if (!m_found) {
        m_stream->engine().FinishDetection();
        m_found = m_stream->engine().detectState() == WatermarkEngine::kFound;
    }
    return m_found && SamePayload(m_stream->engine(), payload, payloadLength);
}

}  // namespace qel
