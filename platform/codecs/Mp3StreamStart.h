#pragma once
// Where the audio of an MP3 stream starts, by the rule the watermark
// library's MP3 reader takes for a file: past an ID3v2 tag at the very start
// (its size believed while the bytes reach that far), the first frame that
// opens a stream by the frame walk's rule, starting within the next
// kMp3StartSearchBytes bytes. The reader searches a file; the finder below
// takes the same bytes as they come in pieces and tells the same frame.
#include "platform/codecs/Mp3FrameHeader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plenk::codecs {

// How far past the front tag the first frame may start.
inline constexpr std::int64_t kMp3StartSearchBytes = 4000;
// How many bytes from the audio start tell what stands there when no stream
// starts: wide enough for three free-format frames of the highest rate.
inline constexpr std::size_t kMp3NoStartCauseBytes = 16384;

class Mp3StreamStartFinder final {
public:
    enum class Verdict {
        NeedMore,  // the bytes so far do not tell yet
        Found,     // the first frame: header(), vbrTag(), and audio() from it on
        NoStream,  // no stream starts within reach; audio() from the audio start
        TagCut,    // the stream ended inside its front tag
    };

    // Takes the stream's next bytes (`last`: none follow). Once told, the
    // verdict stands and further bytes are not taken. Throws std::bad_alloc.
    Verdict Take(const std::uint8_t* data, std::size_t size, bool last);

    const Mp3FrameHeader& header() const { return m_header; }
    // The first frame carries a Xing or Info tag.
    bool vbrTag() const { return m_vbrTag; }
    // The bytes held: after Found from the first frame on, after NoStream
    // from the audio start on.
    const std::uint8_t* audio() const { return m_held.data() + m_from; }
    std::size_t audioSize() const { return m_held.size() - m_from; }
    // Lets the held bytes go once they were handed on.
    void Release()
    {
        std::vector<std::uint8_t>().swap(m_held);
        m_from = 0;
    }

private:
    Verdict Search(bool last);

    Verdict m_verdict = Verdict::NeedMore;
    bool m_frontTagRead = false;
    std::uint64_t m_skip = 0;          // bytes of the front tag still to come
    std::vector<std::uint8_t> m_held;  // from the audio start on (before the front tag's header was read: from 0)
    std::size_t m_from = 0;            // where audio() begins in m_held
    std::int64_t m_at = 0;             // where the search goes on, from the audio start
    bool m_searching = false;
    bool m_searchEnded = false;  // no frame starts within reach: only the cause's bytes are awaited
    Mp3FrameHeader m_header;
    bool m_vbrTag = false;
};

}  // namespace plenk::codecs
