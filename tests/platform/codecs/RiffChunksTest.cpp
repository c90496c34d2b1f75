// The RIFF chunk walker on hand-made files: where it stops and what it trusts.
#include "platform/codecs/RiffChunks.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace plenk::codecs;

namespace {

// RIFF sizes are stored lowest byte first: 36 becomes 24 00 00 00.
std::string Le32(std::uint32_t v)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

// A chunk with its pad byte; `claimed` replaces the true size in the header.
std::string Chunk(const std::string& id, const std::string& body, std::int64_t claimed = -1)
{
    // A negative claim stands for the true size, so 0 remains a size a case can claim. The
    // parameter is 64 bits wide to hold 0xFFFFFFFF as well as -1.
    const auto size = static_cast<std::uint32_t>(claimed < 0 ? static_cast<std::int64_t>(body.size()) : claimed);
    // The pad byte follows the body's real length, whatever the header claims.
    return id + Le32(size) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string Head(std::uint32_t riffSize) { return "RIFF" + Le32(riffSize) + "WAVE"; }
// The RIFF size counts the four bytes of WAVE and the chunks, but not the eight bytes before them.
std::string Riff(const std::string& chunks) { return Head(static_cast<std::uint32_t>(4 + chunks.size())) + chunks; }

const std::string kFmt(16, 'f');

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File FileOf(const std::string& bytes)
{
    File file(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    // A stream just written must be flushed or repositioned before it is read. The position stays
    // at the end, so the code under test has to seek to the head itself.
    std::fflush(file.get());
    return file;
}

struct Seen {
    std::string id;
    std::uint64_t size;
    std::uint64_t dataOffset;
    bool cutOff;
    bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print the chunks readably instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << s.id << " " << s.size << " @" << s.dataOffset << (s.cutOff ? " cut off" : "");
}

std::vector<Seen> Walk(const std::string& bytes)
{
    File file = FileOf(bytes);
    RiffChunk riff;
    // The head is read first because it fills in the RIFF chunk the walker starts from. EXPECT is
    // used since ASSERT cannot return from a function with a result.
    EXPECT_EQ(ReadRiffWaveHead(file.get(), bytes.size(), riff), RiffHead::Ok);
    RiffChunkWalker walker(file.get(), riff, bytes.size());
    std::vector<Seen> seen;
    // One chunk is refilled on each step, so its values are copied out before the next. The id is
    // taken as exactly four characters, without relying on a terminator.
    for (RiffChunk chunk; walker.Next(chunk);)
        seen.push_back({std::string(chunk.id, 4), chunk.size, chunk.dataOffset, chunk.cutOff});
    return seen;
}

}  // namespace

// The first chunk's data lies at 12 + 8 = 20, and behind a 16-byte format chunk the next at 20 +
// 16 + 8 = 44. A data chunk running past the end is given the bytes that are left, while another
// chunk keeps its claimed size, is marked cut off and ends the walk. A data size of 0 means the
// rest of the file only where the RIFF size is 0, 0xFFFFFFFF or ends before the data, as 36 does:
// 8 + 36 = 44.
TEST(RiffChunkWalker, WalksToTheFileEndAndTrustsNoSizeBeyondIt)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Seen> chunks;
    };
    const Case cases[] = {
        {"format then data",
         Riff(Chunk("fmt ", kFmt) + Chunk("data", "abcd")),
         {{"fmt ", 16, 20, false}, {"data", 4, 44, false}}},
        {"data before format",
         Riff(Chunk("data", "ab") + Chunk("fmt ", kFmt)),
         {{"data", 2, 20, false}, {"fmt ", 16, 30, false}}},
        {"odd size followed by its pad byte",
         Riff(Chunk("LIST", "odd") + Chunk("data", "abcd")),
         {{"LIST", 3, 20, false}, {"data", 4, 32, false}}},
        {"last odd chunk without its pad byte", Riff(Chunk("data", "abc")).substr(0, 23), {{"data", 3, 20, false}}},
        {"chunk header cut by the end of the file", Riff(Chunk("fmt ", kFmt) + "dat"), {{"fmt ", 16, 20, false}}},
        {"chunk claiming past the end ends the walk",
         Riff(Chunk("LIST", "abcd", 0x100) + Chunk("data", "xy")),
         {{"LIST", 0x100, 20, true}}},
        {"size 0xFFFFFFFF",
         Riff(Chunk("LIST", "abcd", 0xFFFFFFFF) + Chunk("data", "xy")),
         {{"LIST", 0xFFFFFFFF, 20, true}}},
        {"data size 0xFFFFFFFF of a stream: the rest of the file",
         Riff(Chunk("fmt ", kFmt) + Chunk("data", "abcdef", 0xFFFFFFFF)),
         {{"fmt ", 16, 20, false}, {"data", 6, 44, false}}},
        {"data size 0 in a RIFF of size 0: the rest of the file",
         Head(0) + Chunk("fmt ", kFmt) + Chunk("data", "abcd", 0),
         {{"fmt ", 16, 20, false}, {"data", 4, 44, false}}},
        {"data size 0 in a RIFF of size 0xFFFFFFFF: the rest of the file",
         Head(0xFFFFFFFF) + Chunk("fmt ", kFmt) + Chunk("data", "abcd", 0),
         {{"fmt ", 16, 20, false}, {"data", 4, 44, false}}},
        {"data size 0 in a RIFF with a size",
         Riff(Chunk("data", "", 0) + Chunk("LIST", "ab")),
         {{"data", 0, 20, false}, {"LIST", 2, 28, false}}},
        {"data size 0 in a RIFF that ends before the data: the rest of the file",
         Head(36) + Chunk("fmt ", kFmt) + Chunk("data", "abcd", 0),
         {{"fmt ", 16, 20, false}, {"data", 4, 44, false}}},
        {"data size past the end of the file: the rest of the file",
         Riff(Chunk("fmt ", kFmt) + Chunk("data", "abcdef", 0x7FFFF000)),
         {{"fmt ", 16, 20, false}, {"data", 6, 44, true}}},
        {"RIFF size smaller than the file: the chunks behind it are walked",
         Head(4 + 10) + Chunk("data", "ab") + Chunk("fmt ", kFmt),
         {{"data", 2, 20, false}, {"fmt ", 16, 30, false}}},
        {"RIFF size larger than the file",
         Head(1000) + Chunk("fmt ", kFmt) + Chunk("data", "ab"),
         {{"fmt ", 16, 20, false}, {"data", 2, 44, false}}},
        {"RIFF size 0 of a stream", Head(0) + Chunk("data", "ab"), {{"data", 2, 20, false}}},
        {"no chunks", Riff(""), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Walk(c.bytes), c.chunks) << c.what;
}

TEST(RiffChunkWalker, FindsAChunkByIdOrReportsItMissing)
{
    // The odd LIST body needs its pad byte: its data starts at 30, the format header at 32 and the
    // format data at 40.
    const std::string bytes = Riff(Chunk("data", "ab") + Chunk("LIST", "x") + Chunk("fmt ", kFmt));
    File file = FileOf(bytes);
    RiffChunk riff, chunk;
    ASSERT_EQ(ReadRiffWaveHead(file.get(), bytes.size(), riff), RiffHead::Ok);
    ASSERT_TRUE(RiffChunkWalker(file.get(), riff, bytes.size()).Find("fmt ", chunk));
    // The next search uses a new walker, so it starts at the first chunk again and passes all
    // three before it gives up.
    EXPECT_EQ(chunk.dataOffset, 40u);
    EXPECT_FALSE(RiffChunkWalker(file.get(), riff, bytes.size()).Find("cart", chunk));
}

TEST(RiffChunkWalker, HeadIsRiffWaveOrRefused)
{
    // A head takes 12 bytes, so the one ending in WAV, with 11, is short. RF64 and BW64 are told
    // apart from a plain refusal only when WAVE follows.
    const std::pair<std::string, RiffHead> cases[] = {
        {Riff(""), RiffHead::Ok},
        {"RIFF", RiffHead::Short},
        {"RIFF" + Le32(4) + "WAV", RiffHead::Short},
        {"RIFX" + Le32(4) + "WAVE", RiffHead::NotRiffWave},
        {"RIFF" + Le32(4) + "AVI ", RiffHead::NotRiffWave},
        {"RF64" + Le32(0xFFFFFFFF) + "WAVE", RiffHead::Rf64},
        {"BW64" + Le32(0xFFFFFFFF) + "WAVE", RiffHead::Rf64},
        {"RF64" + Le32(0xFFFFFFFF) + "AVI ", RiffHead::NotRiffWave},
    };
    for (const auto& [bytes, head] : cases) {
        File file = FileOf(bytes);
        RiffChunk riff;
        EXPECT_EQ(ReadRiffWaveHead(file.get(), bytes.size(), riff), head) << bytes;
    }
}
