#pragma once
#include "watermark/QelDll/engine/WatermarkEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

// Streams interleaved PCM bytes of any chunking through an engine one whole
// block at a time, holding what is left for the next call.
class BlockStream final {
public:
    // Buffers for inputs of up to largestInput bytes per call; bigger inputs
    // still work (the buffers then grow).
    BlockStream(std::unique_ptr<WatermarkEngine> engine, std::size_t largestInput);

    // Appends the bytes and marks every whole block held; returns the marked
    // bytes of this call, which are in output().
    std::size_t Embed(const std::uint8_t* data, std::size_t size);
    const std::uint8_t* output() const { return m_output.data(); }

    // Appends the bytes and detects over every whole block held; stops at a
    // found mark and returns true then.
    bool Detect(const std::uint8_t* data, std::size_t size);

    // The held bytes (less than one block).
    const std::uint8_t* held() const { return m_held.data(); }
    std::size_t heldBytes() const { return m_heldBytes; }
    // Hands the held bytes out unmarked and forgets them.
    std::size_t TakeHeld(const std::uint8_t*& data);

    WatermarkEngine& engine() { return *m_engine; }
    std::size_t blockBytes() const { return m_blockBytes; }

private:
    void Append(const std::uint8_t* data, std::size_t size);
    void DropFront(std::size_t size);

    std::unique_ptr<WatermarkEngine> m_engine;
    std::size_t m_blockBytes;
    std::vector<std::uint8_t> m_held;
    std::size_t m_heldBytes = 0;
    std::vector<std::uint8_t> m_output;
};

}  // namespace qel
