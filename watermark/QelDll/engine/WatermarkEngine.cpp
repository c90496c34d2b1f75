/*
 * Moves audio between interleaved PCM bytes and one sample buffer per channel, and owns the
 * filter, kernel and sync detector that work on those samples. The constructor fixes the block
 * length and sample width, and fills the buffers of that width alone; generic lambdas let the same
 * code serve 16 and 24 bits. AppendBlock also records its input in the history, from which
 * KeptSoftValue and LoadKept fetch earlier frames by absolute number.
 */
#include "watermark/QelDll/engine/WatermarkEngine.h"

#include "watermark/QelDll/engine/PayloadFormat.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qel {

// Rounding happens before the truncation, so an algebraically equal formula could give a length
// one sample off.
int WatermarkEngine::BlockLengthFor(int sampleRate)
{
    // 40 ms, truncated toward zero.
    return static_cast<int>(sampleRate * 1764.0 * (1.0 / 44100.0));
}

WatermarkEngine::WatermarkEngine(int sampleRate, int channels) : WatermarkEngine(sampleRate, channels, 2) {}

WatermarkEngine::WatermarkEngine(int sampleRate, int channels, int bytesPerSample)
    : m_blockLength(BlockLengthFor(sampleRate)), m_channels(channels), m_bytesPerSample(bytesPerSample)
{
    if (sampleRate < 8000 || sampleRate > 384000)
        throw std::invalid_argument("watermark engine: unsupported sample rate");
    if (channels < 1 || channels > 2)
        throw std::invalid_argument("watermark engine: only mono and stereo are supported");
    if (bytesPerSample != 2 && bytesPerSample != 3)
        throw std::invalid_argument("watermark engine: only 16-bit and 24-bit samples are supported");
    // Each object is built on the one before it, and the kernel and sync detector keep references,
    // so this order is fixed and Release runs it backwards.
    m_design = std::make_unique<BandPassDesign>(sampleRate);
    m_stage = std::make_unique<BandPassStage>(*m_design, m_blockLength);
    m_kernel = std::make_unique<BlockKernel>(*m_stage, m_blockLength, m_channels);
    m_syncDetector = std::make_unique<SyncDetector>(*m_kernel, m_blockLength);
    // Two blocks fit, which leaves room for samples kept from before in front of a new block.
    const std::size_t capacity = 2 * static_cast<std::size_t>(m_blockLength);
    for (int c = 0; c < 2; ++c) {
        if (m_bytesPerSample == 3)
            m_samples24[c].assign(capacity, 0);
        else
            m_samples16[c].assign(capacity, 0);
    }
}

WatermarkEngine::~WatermarkEngine() = default;

void WatermarkEngine::Release()
{
    for (int c = 0; c < 2; ++c) {
        m_samples16[c] = {};
        m_samples24[c] = {};
    }
    m_syncDetector.reset();
    m_kernel.reset();
    m_stage.reset();
    m_design.reset();
    m_softValues = {};
    m_measured = {};
    // With the history empty, KeptSoftValue returns false before it reaches the kernel that is
    // gone.
    m_history.Clear();
    m_codedSymbols = {};
    m_payload = {};
}

std::size_t WatermarkEngine::BlockBytes() const
{
    return static_cast<std::size_t>(m_blockLength) * m_channels * m_bytesPerSample;
}

namespace {

// Counterpart of ReadPcmSample, low byte first; higher bits are cut off, not clamped, so the value
// must already fit the width.
void WriteSample(std::uint8_t* p, std::int32_t value, int bytesPerSample)
{
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    if (bytesPerSample == 3) p[2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
}

}  // namespace

// start must lie within the buffer, because the room behind it is computed unsigned.
void WatermarkEngine::Take(const std::uint8_t* pcm, std::size_t byteCount, int start)
{
    const int bps = m_bytesPerSample;
    const int channels = m_channels;
    WithSamples([&](auto& buffers) {
        using Sample = typename std::decay_t<decltype(buffers[0])>::value_type;
        // A block never reaches beyond the two-block channel buffers.
        const std::size_t room = buffers[0].size() - static_cast<std::size_t>(start);
        // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
        const std::size_t frames = std::min(byteCount / bps / channels, room);
        for (std::size_t k = 0; k < frames; ++k)
            for (int c = 0; c < channels; ++c)
                buffers[c][start + k] = static_cast<Sample>(ReadPcmSample(pcm + (k * channels + c) * bps, bps));
    });
}

// Works on temporary arrays, so the samples in the engine's own buffers stay as they are. When the
// frames are no longer kept, soft is left unchanged.
bool WatermarkEngine::KeptSoftValue(std::uint64_t frame, double& soft)
{
    if (!m_history.Holds(frame, m_blockLength)) return false;
    WithSamples([&](auto& buffers) {
        using Sample = typename std::decay_t<decltype(buffers[0])>::value_type;
        // Mono input fills just the first array; the second stays zero but still gives the kernel
        // a valid pointer.
        std::array<std::vector<Sample>, 2> block{std::vector<Sample>(m_blockLength),
                                                 std::vector<Sample>(m_blockLength)};
        m_history.Copy<Sample>(frame, m_blockLength, {block[0].data(), block[1].data()});
        soft = m_kernel->SoftValue(block[0].data(), block[1].data());
    });
    return true;
}

// Leaves the buffers untouched when the frames are not kept, without telling the caller. count
// must fit the two-block buffers, as Copy does not check it.
void WatermarkEngine::LoadKept(std::uint64_t frame, int count)
{
    if (!m_history.Holds(frame, count)) return;
    WithSamples([&](auto& buffers) {
        using Sample = typename std::decay_t<decltype(buffers[0])>::value_type;
        m_history.Copy<Sample>(frame, count, {buffers[0].data(), buffers[1].data()});
    });
}

void WatermarkEngine::LoadBlock(const std::uint8_t* pcm, std::size_t byteCount) { Take(pcm, byteCount, 0); }

void WatermarkEngine::AppendBlock(const std::uint8_t* pcm, std::size_t byteCount)
{
    // The new samples go behind the m_keep frames at the front of the buffers.
    Take(pcm, byteCount, m_keep);
    m_history.Append(pcm, byteCount);
}

void WatermarkEngine::StoreBlock(std::uint8_t* pcm, std::size_t byteCount) const
{
    const int bps = m_bytesPerSample;
    const int channels = m_channels;
    WithSamples([&](const auto& buffers) {
        // At most one block is written, from the start of the buffers; bytes of pcm beyond it keep
        // their content.
        const std::size_t frames = std::min(byteCount / bps / channels, static_cast<std::size_t>(m_blockLength));
        for (std::size_t k = 0; k < frames; ++k)
            for (int c = 0; c < channels; ++c) WriteSample(pcm + (k * channels + c) * bps, buffers[c][k], bps);
    });
}

void WatermarkEngine::MoveSamples(int from, int count)
{
    WithSamples([&](auto& buffers) {
        // Copying forward toward the front lets the ranges overlap: with from 100, slot 100 is
        // read first and overwritten 100 samples later. Buffers of the unused width are empty and
        // must be skipped.
        for (auto& buffer : buffers)
            if (!buffer.empty()) std::copy(buffer.begin() + from, buffer.begin() + from + count, buffer.begin());
    });
}

std::string WatermarkEngine::PayloadHex() const
{
    // Bytes stored after the payload's own digitCount / 2 are left out of the text.
    const std::size_t bytes = std::min(m_payload.size(), static_cast<std::size_t>(m_digitCount / 2));
    return payload::ToHex(m_payload.data(), bytes);
}

}  // namespace qel
