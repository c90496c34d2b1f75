/*
 * Gathers input of any length in one buffer, runs the engine over the whole blocks at its front,
 * and moves the remainder forward for the next call. The pointers handed out lead into these
 * buffers and last until a later call changes them.
 */
#include "watermark/QelDll/library/BlockStream.h"

#include <algorithm>
#include <cstring>

namespace qel {

// m_engine is declared before m_blockBytes, so it already owns the engine when BlockBytes() is
// asked.
BlockStream::BlockStream(std::unique_ptr<WatermarkEngine> engine, std::size_t largestInput)
    : m_engine(std::move(engine)), m_blockBytes(m_engine->BlockBytes())
{
    const std::size_t size = 2 * std::max(largestInput, m_blockBytes);
    m_held.resize(size);
    m_output.resize(size);
}

void BlockStream::Append(const std::uint8_t* data, std::size_t size)
{
    if (m_heldBytes + size > m_held.size()) m_held.resize(m_heldBytes + size);
    if (size > 0) std::memcpy(m_held.data() + m_heldBytes, data, size);
    m_heldBytes += size;
}

void BlockStream::DropFront(std::size_t size)
{
    std::memmove(m_held.data(), m_held.data() + size, m_heldBytes - size);
    m_heldBytes -= size;
}

std::size_t BlockStream::Embed(const std::uint8_t* data, std::size_t size)
{
    Append(data, size);
    // With blocks of 4096 bytes and 10000 held, 8192 are marked and 1808 stay.
    const std::size_t whole = m_heldBytes - m_heldBytes % m_blockBytes;
    if (whole > m_output.size()) m_output.resize(whole);
    for (std::size_t at = 0; at < whole; at += m_blockBytes) {
        m_engine->LoadBlock(m_held.data() + at, m_blockBytes);
        m_engine->EmbedBlock();
        std::memcpy(m_output.data() + at, m_held.data() + at, m_blockBytes);
        m_engine->StoreBlock(m_output.data() + at, m_blockBytes);
    }
    DropFront(whole);
    return whole;
}

std::size_t BlockStream::TakeHeld(const std::uint8_t*& data)
{
    data = m_held.data();
    const std::size_t size = m_heldBytes;
    m_heldBytes = 0;
    return size;
}

bool BlockStream::Detect(const std::uint8_t* data, std::size_t size)
{
    Append(data, size);
    std::size_t at = 0;
    bool found = false;
    for (; !found && at + m_blockBytes <= m_heldBytes; at += m_blockBytes) {
        m_engine->AppendBlock(m_held.data() + at, m_blockBytes);
        m_engine->DetectBlock();
        found = m_engine->detectState() == WatermarkEngine::kFound;
    }
    // The loop has already stepped past the block that gave the mark, so that one goes too; later
    // blocks stay held.
    DropFront(at);
    return found;
}

}  // namespace qel
