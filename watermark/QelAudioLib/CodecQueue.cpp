/*
 * Keeps unread codec input in one straight buffer between m_start and m_end. Setup allocates it,
 * Push appends, and a conversion takes a View and returns it through Consumed. No Push may come
 * between those two, since it can move the bytes the view points at.
 */
#include "watermark/QelAudioLib/CodecQueue.h"

#include <cstring>
#include <new>

namespace qelaudio {

bool CodecQueue::Setup(std::size_t inputBlockSize)
{
    try {
        m_buffer.assign(3 * inputBlockSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_start = m_end = 0;
    m_endOfStream = false;
    return true;
}

void CodecQueue::Free()
{
    std::vector<std::uint8_t>().swap(m_buffer);
    m_start = m_end = 0;
    m_endOfStream = false;
}

bool CodecQueue::Push(const std::uint8_t* data, std::size_t bytes, std::size_t zeroFill, bool endOfStream)
{
    if (m_endOfStream || Size() + bytes + zeroFill > m_buffer.size()) return false;
    // The check above counts unread bytes only, so they must move to the front before appending.
    // In a buffer of 300 with start 100 and end 280, a push of 100 passes (180 + 100) but would
    // overrun from 280.
    if (m_start > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, Size());
        m_end -= m_start;
        m_start = 0;
    }
    // An end mark may come with no data and a null pointer, which memcpy must not be given.
    if (bytes > 0) std::memcpy(m_buffer.data() + m_end, data, bytes);
    std::memset(m_buffer.data() + m_end + bytes, 0, zeroFill);
    m_end += bytes + zeroFill;
    m_endOfStream = endOfStream;
    return true;
}

plenk::codecs::MediaBlock CodecQueue::View()
{
    plenk::codecs::MediaBlock block;
    block.data = m_buffer.data() + m_start;
    block.size = Size();
    block.capacity = Size();
    block.endOfStream = m_endOfStream;
    return block;
}

void CodecQueue::Consumed(const plenk::codecs::MediaBlock& view)
{
    m_start = static_cast<std::size_t>(view.data - m_buffer.data());
    // A start beyond the end would make Size() wrap round to a huge number.
    if (m_start > m_end) m_start = m_end;
}

}  // namespace qelaudio
