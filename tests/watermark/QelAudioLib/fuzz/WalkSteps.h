#pragma once
// The frame walk over fuzz input, as the MP3 decoder walks it: the stream's
// format is that of its first frame; the walk ends at a change of format.
#include "platform/codecs/Mp3FrameWalk.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Bytes that arrive in pieces: `known` of them so far, `final` once all came.
class ArrivingBytes final : public plenk::codecs::Mp3WalkBytes {
public:
    ArrivingBytes(const std::uint8_t* data, std::size_t known, bool final) : m_data(data), m_known(known), m_final(final)
    {
    }
    const std::uint8_t* At(std::int64_t at, std::size_t n) override
    {
        if (at < 0 || at + static_cast<std::int64_t>(n) > End()) std::abort();  // the walk asked for bytes it was not told of
        return m_data + at;
    }
    std::int64_t End() const override { return static_cast<std::int64_t>(m_known); }
    bool Final() const override { return m_final; }
    void Grow(std::size_t known, bool final)
    {
        m_known = known;
        m_final = final;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_known;
    bool m_final;
};

struct WalkedStep {
    plenk::codecs::Mp3WalkStep::Kind kind;
    std::int64_t at;
    std::int64_t length;
    bool operator==(const WalkedStep&) const = default;
};

// The steps of a walk over `size` bytes that arrive `piece` bytes at a time
// (all at once when `piece` is 0), junk left out (it may come in several
// steps); `samples` counts the PCM samples per channel the frames hold.
inline std::vector<WalkedStep> WalkAll(const std::uint8_t* data, std::size_t size, std::size_t piece,
                                       std::uint64_t& samples)
{
    using plenk::codecs::Mp3WalkStep;
    std::size_t known = piece == 0 ? size : std::min(piece, size);
    ArrivingBytes bytes(data, known, known == size);
    std::vector<WalkedStep> steps;
    plenk::codecs::Mp3FrameHeader first;
    bool searching = false;
    samples = 0;
    for (std::int64_t at = 0;;) {
        const Mp3WalkStep step = plenk::codecs::NextMp3Step(bytes, at, first.sampleRate ? &first : nullptr, searching);
        if (step.kind == Mp3WalkStep::NeedMore) {
            if (bytes.Final()) std::abort();  // all bytes are there: the walk must tell
            known = std::min(known + piece, size);
            bytes.Grow(known, known == size);
            continue;
        }
        if (step.kind == Mp3WalkStep::End) break;
        if (step.kind == Mp3WalkStep::FormatChange) {
            if (first.sampleRate == 0) std::abort();  // no change before a format
            steps.push_back({step.kind, at, 0});
            break;
        }
        if (step.length <= 0 || at + step.length > bytes.End() + (step.kind == Mp3WalkStep::Frame ? 0 : 1 << 30))
            std::abort();  // no progress, or a frame beyond the bytes known
        if (step.kind == Mp3WalkStep::Frame) {
            if (!plenk::codecs::IsMp3Layer3(step.header) || step.length != step.header.frameLength) std::abort();
            if (first.sampleRate == 0) first = step.header;
            samples += static_cast<std::uint64_t>(plenk::codecs::Mp3SamplesPerFrame(step.header));
        }
        if (step.kind != Mp3WalkStep::Junk) steps.push_back({step.kind, at, step.length});
        at += step.length;
    }
    return steps;
}
