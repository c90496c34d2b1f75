// The first frame of an MP3 stream told from its bytes as they come, in
// pieces of any size, is the frame the MP3 file reader's search finds in
// the whole file, and a stream in which none starts is told as such.
#include "platform/codecs/Id3v2Tag.h"
#include "platform/codecs/Mp3FrameWalk.h"
#include "platform/codecs/Mp3StreamStart.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace plenk::codecs;

namespace {

// Whole bytes in memory, as the reader's window over a file gives them.
class WholeBytes final : public Mp3WalkBytes {
public:
    explicit WholeBytes(const std::string& bytes) : m_bytes(bytes) {}
    const std::uint8_t* At(std::int64_t at, std::size_t n) override
    {
        if (at < 0 || at + static_cast<std::int64_t>(n) > End()) return nullptr;
        return reinterpret_cast<const std::uint8_t*>(m_bytes.data()) + at;
    }
    std::int64_t End() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    bool Final() const override { return true; }

private:
    const std::string& m_bytes;
};

constexpr std::int64_t kNone = -1;
constexpr std::int64_t kTagCut = -2;

const std::uint8_t* Data(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Where the reader starts on a whole file: the ID3v2 tag at the start
// passed over, then the stream's first frame within reach of its end.
std::int64_t FileStart(const std::string& bytes)
{
    const std::int64_t tag = Id3v2TagSize(Data(bytes), std::min(bytes.size(), kId3v2HeaderBytes));
    if (tag > static_cast<std::int64_t>(bytes.size())) return kTagCut;
    WholeBytes whole(bytes);
    std::int64_t at = 0;
    Mp3FrameHeader header;
    return FindMp3StreamStart(whole, tag, tag + kMp3StartSearchBytes, at, header) ? at : kNone;
}

// Where the finder starts on the same bytes handed in `piece` at a time.
std::int64_t StreamStart(const std::string& bytes, std::size_t piece)
{
    using Verdict = Mp3StreamStartFinder::Verdict;
    Mp3StreamStartFinder finder;
    for (std::size_t fed = 0;;) {
        const std::size_t n = std::min(piece, bytes.size() - fed);
        const bool last = n == 0;
        const Verdict verdict = finder.Take(Data(bytes) + fed, n, last);
        fed += n;
        switch (verdict) {
            case Verdict::NeedMore:
                if (last) return -3;  // never: the last call tells
                break;
            case Verdict::Found: {
                const std::size_t start = fed - finder.audioSize();
                // What it holds from the frame on is the stream's bytes there.
                EXPECT_TRUE(std::string(reinterpret_cast<const char*>(finder.audio()), finder.audioSize()) ==
                            bytes.substr(start, finder.audioSize()));
                return static_cast<std::int64_t>(start);
            }
            case Verdict::NoStream:
                return kNone;
            case Verdict::TagCut:
                return kTagCut;
        }
    }
}

// `count` Layer III frames (or Layer II: header byte 1 0xFD) of one kind,
// their bodies zero.
std::string Frames(int count, unsigned char b1, unsigned char b2, unsigned char b3, int length)
{
    std::string frame(static_cast<std::size_t>(length), '\0');
    frame[0] = '\xFF';
    frame[1] = static_cast<char>(b1);
    frame[2] = static_cast<char>(b2);
    frame[3] = static_cast<char>(b3);
    std::string frames;
    for (int i = 0; i < count; ++i) frames += frame;
    return frames;
}
std::string At44k(int count) { return Frames(count, 0xFB, 0x90, 0x00, 417); }      // 128 kbit/s stereo
std::string At48k(int count) { return Frames(count, 0xFB, 0x94, 0x00, 384); }      // 128 kbit/s stereo
std::string At22kMono(int count) { return Frames(count, 0xF3, 0x80, 0xC0, 208); }  // MPEG-2, 64 kbit/s
std::string LayerTwo(int count) { return Frames(count, 0xFD, 0x90, 0x00, 417); }

// An ID3v2.3 tag of `size` bytes in all (at least 10).
std::string Tag(std::uint32_t size)
{
    const std::uint32_t body = size - 10;
    std::string tag = "ID3\x03";
    tag += '\0';
    tag += '\0';
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((body >> shift) & 0x7F);
    return tag + std::string(body, '\0');
}

std::string Random(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

}  // namespace

TEST(Mp3StreamStart, ThePiecesTellTheFrameTheFileTells)
{
    std::string junk = Random(1500, 3);
    junk.replace(300, 4, At44k(1).substr(0, 4));  // a lone frame header of the stream's kind
    junk.replace(900, 4, At48k(1).substr(0, 4));  // and one of another kind
    const std::string stream = At44k(20);
    const std::string claim("ID3\x03\0\0\0\x06\x0D\x20", 10);  // a tag header claiming 100,000 bytes
    const std::pair<const char*, std::string> cases[] = {
        {"the stream alone", stream},
        {"2,048 zeros", std::string(2048, '\0') + stream},
        {"3,999 zeros", std::string(3999, '\0') + stream},
        {"4,000 zeros: out of reach", std::string(4000, '\0') + stream},
        {"a tag, then 2,048 zeros", Tag(300) + std::string(2048, '\0') + stream},
        {"a tag of 5,000 bytes", Tag(5000) + stream},
        {"a tag of 9,000 bytes, then 3,500 zeros", Tag(9000) + std::string(3500, '\0') + stream},
        {"two tags", Tag(100) + Tag(500) + stream},
        {"a second tag reaching past the reach", Tag(100) + Tag(4500) + stream},
        {"random bytes with lone frame headers", junk + stream},
        {"two frames of another kind first", At48k(2) + stream},
        {"three frames of another kind first", At48k(3) + stream},
        {"MPEG-2 mono after zeros", std::string(700, '\0') + At22kMono(30)},
        {"Layer II frames first", LayerTwo(5) + stream},
        {"a tag size over frames", std::string(100, '\0') + claim + At44k(300)},
        {"two frames only", At44k(2)},
        {"Layer II only", LayerTwo(40)},
        {"zeros only", std::string(20000, '\0')},
        {"random bytes only", Random(20000, 11)},
        {"a tag only", Tag(3000)},
        {"a tag running past the end", Tag(50000).substr(0, 20000)},
        {"nine bytes", std::string("ID3\x03\0\0\0\0\x01", 9)},
        {"nothing", ""},
    };
    std::vector<std::size_t> pieces;
    for (std::size_t piece = 1; piece <= 40; ++piece) pieces.push_back(piece);
    for (const std::size_t piece : {100u, 417u, 418u, 1000u, 2048u, 4096u, 1u << 20}) pieces.push_back(piece);
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const std::int64_t expected = FileStart(bytes);
        for (const std::size_t piece : pieces)
            ASSERT_EQ(StreamStart(bytes, piece), expected) << piece << "-byte pieces";
    }
    // The cases tell each outcome.
    EXPECT_EQ(FileStart(std::string(2048, '\0') + stream), 2048);
    EXPECT_EQ(FileStart(At48k(3) + stream), 0);
    EXPECT_EQ(FileStart(std::string(4000, '\0') + stream), kNone);
    EXPECT_EQ(FileStart(Tag(50000).substr(0, 20000)), kTagCut);
    EXPECT_EQ(FileStart(std::string(100, '\0') + claim + At44k(300)), 110);
}
