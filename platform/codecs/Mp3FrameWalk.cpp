#include "platform/codecs/Mp3FrameWalk.h"

#include "platform/codecs/Id3v2Tag.h"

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

    // The header of a whole frame at `at`.
    bool FrameAt(std::int64_t at, Mp3FrameHeader& header)
    {
        const std::uint8_t* b = At(at, 4);
        if (!b || !IsMp3FrameSync(b[0], b[1])) return false;
        header = ParseMp3FrameHeader(b);
        return header.frameLength > 0 && Known(at + header.frameLength);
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

    std::int64_t TagAt(std::int64_t at)
    {
        const std::uint8_t* b = At(at, kId3v2HeaderBytes);
        return b ? Id3v2TagSize(b, kId3v2HeaderBytes) : 0;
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
// followed by another, three frames of another kind, or an ID3v2 tag.
Mp3WalkStep SearchFrom(Mp3WalkBytes& bytes, std::int64_t at, std::int64_t from, const Mp3FrameHeader* first,
                       bool& searching)
{
    std::int64_t p = from;
    for (; p + 4 <= bytes.End(); ++p) {
        Probe probe(bytes);
        Mp3FrameHeader header;
        const bool found = (probe.FrameAt(p, header) &&
                            (!first || SameKind(header, *first) ? probe.RunOf(p, header, 2)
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

Mp3WalkStep NextMp3Step(Mp3WalkBytes& bytes, std::int64_t at, const Mp3FrameHeader* first, bool& searching)
{
    if (at >= bytes.End() && bytes.Final()) return Step(Mp3WalkStep::End, 0);
    if (searching) return SearchFrom(bytes, at, at, first, searching);
    Probe probe(bytes);
    Mp3FrameHeader header;
    if (probe.FrameAt(at, header)) {
        if (!first || SameKind(header, *first)) return Step(Mp3WalkStep::Frame, header.frameLength, header);
        if (probe.RunOf(at, header, 3)) return Step(Mp3WalkStep::FormatChange, 0, header);
    }
    if (const std::int64_t tag = probe.TagAt(at); tag > 0) return Step(Mp3WalkStep::Tag, tag);
    if (probe.Short()) return Step(Mp3WalkStep::NeedMore, 0);
    if (at + 4 > bytes.End()) return Step(Mp3WalkStep::Junk, bytes.End() - at);  // a final stub
    return SearchFrom(bytes, at, at + 1, first, searching);
}

}  // namespace plenk::codecs
