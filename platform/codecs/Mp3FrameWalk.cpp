#include "platform/codecs/Mp3FrameWalk.h"

#include "platform/codecs/Id3v2Tag.h"

#include <algorithm>
#include <utility>

namespace plenk::codecs {

namespace {

bool SameKind(const Mp3FrameHeader& a, const Mp3FrameHeader& b)
{
    return a.sampleRate == b.sampleRate && a.channels == b.channels;
}

// Looks at the known bytes and remembers when an answer needed bytes that
// have not come yet: a "no" then is no answer.
class Probe final {
public:
    explicit Probe(Mp3WalkBytes& bytes) : m_bytes(bytes) {}

    bool Known(std::int64_t end)
    {
        if (end <= m_bytes.End()) return true;
        if (!m_bytes.Final()) m_short = true;
        return false;
    }
    const std::uint8_t* At(std::int64_t at, std::size_t n)
    {
        return Known(at + static_cast<std::int64_t>(n)) ? m_bytes.At(at, n) : nullptr;
    }
    bool Short() const { return m_short; }
    std::int64_t End() const { return m_bytes.End(); }

    // The header of a whole Layer III frame at `at`. Layer I and II frames
    // have other lengths and other sample counts: to this walk they are
    // bytes of no frame.
    bool FrameAt(std::int64_t at, Mp3FrameHeader& header)
    {
        const std::uint8_t* b = At(at, 4);
        if (!b || !IsMp3FrameSync(b[0], b[1])) return false;
        header = ParseMp3FrameHeader(b);
        return IsMp3Layer3(header) && header.frameLength > 0 && Known(at + header.frameLength);
    }

    // `count` frames of `kind` in a row from `at`.
    bool RunOf(std::int64_t at, const Mp3FrameHeader& kind, int count)
    {
        for (int i = 0; i < count; ++i) {
            Mp3FrameHeader header;
            if (!FrameAt(at, header) || !SameKind(header, kind)) return false;
            at += header.frameLength;
        }
        return true;
    }

    // A stream opens at a frame that two more of its kind follow, or whose
    // kind runs to the very end of the bytes (a stream of one or two frames):
    // a lone frame of another format before the stream is no start.
    bool OpensAt(std::int64_t at, const Mp3FrameHeader& kind)
    {
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && at == m_bytes.End() && m_bytes.Final()) return true;
            Mp3FrameHeader header;
            if (!FrameAt(at, header) || !SameKind(header, kind)) return false;
            at += header.frameLength;
        }
        return true;
    }

    // Frames of one kind in a row from `at` up to the end of bytes that are
    // not final, the last cut by it (the first may be): the run goes on in
    // the bytes to come. `first` gets the header at `at`.
    bool RunsIntoEnd(std::int64_t at, Mp3FrameHeader& first)
    {
        for (bool begun = false;; begun = true) {
            if (at + 4 > End()) return begun;
            const std::uint8_t* b = m_bytes.At(at, 4);
            if (!b || !IsMp3FrameSync(b[0], b[1])) return false;
            const Mp3FrameHeader header = ParseMp3FrameHeader(b);
            if (!IsMp3Layer3(header) || header.frameLength == 0 || (begun && !SameKind(header, first))) return false;
            if (!begun) first = header;
            if (at + header.frameLength > End()) return true;
            at += header.frameLength;
        }
    }

    // A run of three frames of one kind starting in [from, to).
    bool RunStartsWithin(std::int64_t from, std::int64_t to)
    {
        for (std::int64_t p = from; p < to; ++p) {
            Mp3FrameHeader header;
            if (FrameAt(p, header) && RunOf(p, header, 3)) return true;
        }
        return false;
    }

    // Length of the ID3v2 tag at `at`; 0 for none. The size is only the
    // tag's word: one that runs past the end of the bytes, or over the start
    // of a run of frames, is no tag's (while the bytes it covers are still
    // to come, there is no answer yet).
    std::int64_t TagAt(std::int64_t at)
    {
        const std::uint8_t* b = At(at, kId3v2HeaderBytes);
        const std::int64_t size = b ? Id3v2TagSize(b, kId3v2HeaderBytes) : 0;
        if (size == 0 || !Known(at + size)) return 0;
        const bool wasShort = std::exchange(m_short, false);
        const bool framesInside = RunStartsWithin(at + static_cast<std::int64_t>(kId3v2HeaderBytes), at + size);
        const bool untold = m_short;
        m_short = wasShort || untold;
        return framesInside || untold ? 0 : size;
    }

private:
    Mp3WalkBytes& m_bytes;
    bool m_short = false;
};

Mp3WalkStep Step(Mp3WalkStep::Kind kind, std::int64_t length, const Mp3FrameHeader& header = {})
{
    Mp3WalkStep step;
    step.kind = kind;
    step.length = length;
    step.header = header;
    return step;
}

// Where the stream goes on after junk: from `from` on, a frame of its kind
// followed by another, three frames of another kind, or an ID3v2 tag; before
// the stream's first frame, where a stream opens.
Mp3WalkStep SearchFrom(Mp3WalkBytes& bytes, std::int64_t at, std::int64_t from, const Mp3FrameHeader* first,
                       bool& searching)
{
    std::int64_t p = from;
    for (; p + 4 <= bytes.End(); ++p) {
        Probe probe(bytes);
        Mp3FrameHeader header;
        const bool found = (probe.FrameAt(p, header) &&
                            (!first                        ? probe.OpensAt(p, header)
                             : SameKind(header, *first) ? probe.RunOf(p, header, 2)
                                                        : probe.RunOf(p, header, 3))) ||
                           probe.TagAt(p) > 0;
        if (found) {
            searching = false;
            return Step(Mp3WalkStep::Junk, p - at);
        }
        if (probe.Short()) break;  // the bytes from here on are told later
    }
    if (bytes.Final() && p + 4 > bytes.End()) {
        searching = false;
        return Step(Mp3WalkStep::Junk, bytes.End() - at);
    }
    searching = true;
    return p > at ? Step(Mp3WalkStep::Junk, p - at) : Step(Mp3WalkStep::NeedMore, 0);
}

// The first bytes of a stream, in memory; more follow them.
class FirstPiece final : public Mp3WalkBytes {
public:
    FirstPiece(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    const std::uint8_t* At(std::int64_t at, std::size_t) override { return m_data + at; }
    std::int64_t End() const override { return static_cast<std::int64_t>(m_size); }
    bool Final() const override { return false; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace

bool Mp3RunStartsWithin(Mp3WalkBytes& bytes, std::int64_t from, std::int64_t to)
{
    return Probe(bytes).RunStartsWithin(from, to);
}

bool FindMp3StreamStart(Mp3WalkBytes& bytes, std::int64_t from, std::int64_t before, std::int64_t& at,
                        Mp3FrameHeader& header)
{
    bool searching = false;
    for (at = from; at < before;) {
        const Mp3WalkStep step = NextMp3Step(bytes, at, nullptr, searching);
        if (step.kind == Mp3WalkStep::Frame) {
            header = step.header;
            return true;
        }
        if (step.kind == Mp3WalkStep::NeedMore && !bytes.Final()) {
            // The first piece of a stream: a frame whose kind runs on into
            // the bytes still to come opens it.
            return Probe(bytes).RunsIntoEnd(at, header);
        }
        if (step.kind == Mp3WalkStep::End || step.kind == Mp3WalkStep::NeedMore || step.kind == Mp3WalkStep::FormatChange)
            return false;
        at += step.length;
    }
    return false;
}

bool FindMp3StreamStartInPiece(const std::uint8_t* data, std::size_t size, std::size_t& at, Mp3FrameHeader& header)
{
    FirstPiece bytes(data, size);
    std::int64_t found = 0;
    if (!FindMp3StreamStart(bytes, 0, static_cast<std::int64_t>(size), found, header)) return false;
    at = static_cast<std::size_t>(found);
    return true;
}

Mp3WalkStep NextMp3Step(Mp3WalkBytes& bytes, std::int64_t at, const Mp3FrameHeader* first, bool& searching)
{
    if (at >= bytes.End() && bytes.Final()) return Step(Mp3WalkStep::End, 0);
    if (searching) {
        const Mp3WalkStep step = SearchFrom(bytes, at, at, first, searching);
        // The stream goes on right here: tell what stands here, not an empty step of junk.
        if (step.kind != Mp3WalkStep::Junk || step.length > 0 || searching) return step;
    }
    Probe probe(bytes);
    Mp3FrameHeader header;
    if (probe.FrameAt(at, header)) {
        if (first ? SameKind(header, *first) : probe.OpensAt(at, header))
            return Step(Mp3WalkStep::Frame, header.frameLength, header);
        if (first && probe.RunOf(at, header, 3)) return Step(Mp3WalkStep::FormatChange, 0, header);
    }
    if (const std::int64_t tag = probe.TagAt(at); tag > 0) return Step(Mp3WalkStep::Tag, tag);
    if (probe.Short()) return Step(Mp3WalkStep::NeedMore, 0);
    if (at + 4 > bytes.End()) return Step(Mp3WalkStep::Junk, bytes.End() - at);  // a final stub
    return SearchFrom(bytes, at, at + 1, first, searching);
}

}  // namespace plenk::codecs
