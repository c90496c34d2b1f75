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

}  // namespace

bool Mp3RunStartsWithin(Mp3WalkBytes& bytes, std::int64_t from, std::int64_t to)
{
    return Probe(bytes).RunStartsWithin(from, to);
}

Mp3StartSearch SearchMp3StreamStart(Mp3WalkBytes& bytes, std::int64_t before, std::int64_t& at, bool& searching,
                                    Mp3FrameHeader& header)
{
    while (at < before) {
        const Mp3WalkStep step = NextMp3Step(bytes, at, nullptr, searching);
        switch (step.kind) {
            case Mp3WalkStep::Frame:
                header = step.header;
                return Mp3StartSearch::Found;
            case Mp3WalkStep::NeedMore:
                return bytes.Final() ? Mp3StartSearch::None : Mp3StartSearch::NeedMore;
            case Mp3WalkStep::End:
            case Mp3WalkStep::FormatChange:
                return Mp3StartSearch::None;
            case Mp3WalkStep::Tag:
            case Mp3WalkStep::Junk:
                at += step.length;
                break;
        }
    }
    return Mp3StartSearch::None;
}

bool FindMp3StreamStart(Mp3WalkBytes& bytes, std::int64_t from, std::int64_t before, std::int64_t& at,
                        Mp3FrameHeader& header)
{
    bool searching = false;
    at = from;
    return SearchMp3StreamStart(bytes, before, at, searching, header) == Mp3StartSearch::Found;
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
