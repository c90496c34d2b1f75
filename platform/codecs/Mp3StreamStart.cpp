#include "platform/codecs/Mp3StreamStart.h"

#include "platform/codecs/Id3v2Tag.h"
#include "platform/codecs/Mp3FrameWalk.h"

#include <algorithm>

namespace plenk::codecs {

namespace {

// A stream's bytes from its audio start, as far as they came.
class HeldBytes final : public Mp3WalkBytes {
public:
    HeldBytes(const std::vector<std::uint8_t>& bytes, bool final) : m_bytes(bytes), m_final(final) {}
    const std::uint8_t* At(std::int64_t at, std::size_t n) override
    {
        if (at < 0 || at + static_cast<std::int64_t>(n) > End()) return nullptr;
        return m_bytes.data() + at;
    }
    std::int64_t End() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    bool Final() const override { return m_final; }

private:
    const std::vector<std::uint8_t>& m_bytes;
    bool m_final;
};

// The most bytes held while the search has no answer. Only an ID3v2 tag
// header inside the reach keeps it waiting that long (the walk takes a tag
// only once its end came): a real tag that long ends past the reach, so no
// frame would be found behind it. A stream that holds this much without an
// answer is taken as one in which no frame starts, rather than holding up
// to the 256 MiB a tag's size can claim.
constexpr std::size_t kHoldLimit = std::size_t{4} << 20;

}  // namespace

Mp3StreamStartFinder::Verdict Mp3StreamStartFinder::Take(const std::uint8_t* data, std::size_t size, bool last)
{
    if (m_verdict != Verdict::NeedMore) return m_verdict;
    // The front tag's bytes are passed over, not held.
    const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, size));
    m_skip -= skipped;
    if (size > skipped) m_held.insert(m_held.end(), data + skipped, data + size);
    if (!m_frontTagRead) {
        if (m_held.size() < kId3v2HeaderBytes && !last) return Verdict::NeedMore;
        m_frontTagRead = true;
        const auto tag = static_cast<std::uint64_t>(Id3v2TagSize(m_held.data(), m_held.size()));
        const auto inHand = static_cast<std::size_t>(std::min<std::uint64_t>(tag, m_held.size()));
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(inHand));
        m_skip = tag - inHand;
    }
    if (m_skip > 0) {
        if (last) m_verdict = Verdict::TagCut;
        return m_verdict;
    }
    m_verdict = Search(last);
    return m_verdict;
}

Mp3StreamStartFinder::Verdict Mp3StreamStartFinder::Search(bool last)
{
    if (!m_searchEnded) {
        HeldBytes bytes(m_held, last);
        switch (SearchMp3StreamStart(bytes, kMp3StartSearchBytes, m_at, m_searching, m_header)) {
            case Mp3StartSearch::Found: {
                m_from = static_cast<std::size_t>(m_at);
                Mp3FrameHeader header;
                ReadFirstMp3Frame(audio(), audioSize(), header, m_vbrTag);
                return Verdict::Found;
            }
            case Mp3StartSearch::NeedMore:
                if (m_held.size() < kHoldLimit) return Verdict::NeedMore;
                break;
            case Mp3StartSearch::None:
                break;
        }
        m_searchEnded = true;
    }
    return m_held.size() < kMp3NoStartCauseBytes && !last ? Verdict::NeedMore : Verdict::NoStream;
}

}  // namespace plenk::codecs
