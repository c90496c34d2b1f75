#pragma once
// The one rule by which the MP3 reader's scan and the MP3 decoder walk a
// stream's frames, so the two never disagree about where audio is, where
// bytes of no frame are, and whether the format changes.
#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/Mp3FrameHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace plenk::codecs {

// The bytes of a stream as far as they are known.
class Mp3WalkBytes {
public:
    virtual ~Mp3WalkBytes() = default;
    // The `n` bytes at `at` (at + n <= End()); null when they cannot be read.
    virtual const std::uint8_t* At(std::int64_t at, std::size_t n) = 0;
    virtual std::int64_t End() const = 0;
    // True when no byte follows End(); else more may come.
    virtual bool Final() const = 0;
};

// A file's bytes up to `end` through one buffer, read a window at a time, so
// a walk over thousands of frames costs a read per window rather than per frame.
// Wholly inline: the program and both watermark libraries link this code, and
// an out-of-line virtual would give each its own strong vtable and typeinfo.
class Mp3FileWindow final : public Mp3WalkBytes {
public:
    Mp3FileWindow(std::FILE* file, std::int64_t end) : m_file(file), m_end(end), m_buffer(kWindow) {}

    const std::uint8_t* At(std::int64_t at, std::size_t n) override
    {
        if (at < 0 || at + static_cast<std::int64_t>(n) > m_end) return nullptr;
        if (at < m_base || at + static_cast<std::int64_t>(n) > m_base + static_cast<std::int64_t>(m_fill)) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, m_end - at));
            m_base = at;
            m_fill = 0;
            if (!ReadFileAt(m_file, at, m_buffer.data(), want, m_fill)) m_failed = true;
            if (m_fill < n) return nullptr;
        }
        return &m_buffer[static_cast<std::size_t>(at - m_base)];
    }
    std::int64_t End() const override { return m_end; }
    bool Final() const override { return true; }
    // True once a read of the file failed (not merely ended).
    bool Failed() const { return m_failed; }

private:
    static constexpr std::size_t kWindow = 1 << 16;
    std::FILE* m_file;
    std::int64_t m_end;
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_base = 0;
    std::size_t m_fill = 0;
    bool m_failed = false;
};

struct Mp3WalkStep {
    enum Kind {
        Frame,         // a frame of the stream's kind, `length` bytes
        Tag,           // an ID3v2 tag between frames, `length` bytes
        Junk,          // `length` bytes of no frame
        FormatChange,  // the stream goes on in another sample rate or channel count
        NeedMore,      // nothing can be told before more bytes come
        End,           // no byte left
    };
    Kind kind = End;
    std::int64_t length = 0;
    Mp3FrameHeader header;  // of a Frame or of the new format
};

// What stands at `at`. Only Layer III frames with a bit rate are frames: Layer
// I and II and free-format frames are bytes of no frame. A frame of the
// stream's kind (that of `first`) counts where the last step ended; after
// bytes of no frame the stream goes on only at such a frame followed by
// another, or at an ID3v2 tag. A frame of another sample rate or channel
// count is a change only when two more of its kind follow it; a lone one is
// junk. An ID3v2 tag counts only where its size stays within the bytes and
// no run of three frames starts inside it. While `first` is null the stream
// has not begun: it begins at the first frame that two more of its kind
// follow (or whose kind runs to the end of the bytes), so a stray frame
// before it is junk, not the stream's format. `searching` carries across
// calls whether `at` lies inside junk.
Mp3WalkStep NextMp3Step(Mp3WalkBytes& bytes, std::int64_t at, const Mp3FrameHeader* first, bool& searching);

// The search for the stream's first frame, by the rule above, when it starts
// before `before`. It goes on from `at`, with `searching` as NextMp3Step
// carries it; both are left where it stopped, so that bytes still to come
// resume it. Found: the frame stands at `at` and its header is in `header`.
// NeedMore (only where bytes are still to come): the bytes known do not tell
// yet. None: no stream starts there.
enum class Mp3StartSearch { Found, NeedMore, None };
Mp3StartSearch SearchMp3StreamStart(Mp3WalkBytes& bytes, std::int64_t before, std::int64_t& at, bool& searching,
                                    Mp3FrameHeader& header);

// The same from `from` over bytes that are all known: true with the first
// frame's place in `at` and its header.
bool FindMp3StreamStart(Mp3WalkBytes& bytes, std::int64_t from, std::int64_t before, std::int64_t& at,
                        Mp3FrameHeader& header);

// True when three frames of one kind in a row start in [from, to): bytes that
// a tag's size claims there are audio, not the tag.
bool Mp3RunStartsWithin(Mp3WalkBytes& bytes, std::int64_t from, std::int64_t to);

}  // namespace plenk::codecs
