// WavFileAccess and RiffWaveReader on hand-made RIFF files.
#include "tests/support/FileSizeCap.h"
#include "tests/support/TempDir.h"
#include "watermark/QelDll/library/RiffWaveReader.h"
#include "watermark/QelDll/library/WavFileAccess.h"

#include <gtest/gtest.h>

using namespace plenk::test;
using qel::RiffChunk;
using qel::RiffWaveReader;
using qel::WaveFormat;
using qel::WavFileAccess;

namespace {

// Lowest byte first: Le(1036, 4) gives 0C 04 00 00. `n` may be at most 4, since shifting a 32-bit
// value by 32 or more is undefined.
std::string Le(std::uint32_t v, int n)
{
    std::string out(n, '\0');
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

// A `claimed` of 0xFFFFFFFF means the body's true size, so a chunk that must carry that very value
// has to be put together by hand.
std::string Chunk(const std::string& id, const std::string& body, std::uint32_t claimed = 0xFFFFFFFF)
{
    std::string out = id + Le(claimed == 0xFFFFFFFF ? body.size() : claimed, 4) + body;
    // RIFF chunks start on even offsets; the pad byte is not counted in the size field.
    if (body.size() % 2) out += '\0';
    return out;
}

// The defaults give a byte rate of 44100 * 2 * 16 / 8 = 176400 and frames of 4 bytes. The body is
// 16 bytes plus `extra` zeros, so the whole chunk is 24 bytes when `extra` is 0.
std::string Fmt(int channels = 2, int rate = 44100, int bits = 16, int extra = 0)
{
    std::string body = Le(1, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * channels * bits / 8, 4) +
                       Le(channels * bits / 8, 2) + Le(bits, 2) + std::string(extra, '\0');
    return Chunk("fmt ", body);
}

// The RIFF size counts the four bytes of "WAVE" and the chunks, but not its own eight-byte header.
std::string Riff(const std::string& chunks) { return "RIFF" + Le(chunks.size() + 4, 4) + "WAVE" + chunks; }

// 20 bytes, five whole frames of the default format, so a correct read never has to cut a frame.
const std::string kSamples = "0123456789abcdef0123";

}  // namespace

TEST(WavAccess, ReadsDataBeforeFormatAndSkipsOddChunks)
{
    TempDir dir;
    // In the first layout the reader meets the samples before it knows their format and must come
    // back to them. In the second, "odd" and "x" have odd lengths, so a reader that forgets the
    // pad byte after "odd" misses the data chunk, and one that reads on to the end of the file
    // takes in "cart".
    const std::string layouts[] = {
        Riff(Chunk("data", kSamples) + Fmt()),
        Riff(Fmt(2, 44100, 16, 2) + Chunk("LIST", "odd") + Chunk("data", kSamples) + Chunk("cart", "x")),
    };
    for (const std::string& bytes : layouts) {
        WriteFile(dir / "a.wav", bytes);
        WavFileAccess reader;
        ASSERT_EQ(reader.Open((dir / "a.wav").c_str(), WavFileAccess::kRead), 0);
        WaveFormat format;
        ASSERT_EQ(reader.GetFormat(format), 0);
        EXPECT_EQ(format.channels, 2);
        EXPECT_EQ(format.bitsPerSample, 16);
        std::string got(64, '\0');
        std::size_t count = 0;
        // 64 bytes are asked for and 20 come back with success; only the next call, with nothing
        // left, reports the end.
        EXPECT_EQ(reader.Read(got.data(), got.size(), count), 0);
        EXPECT_EQ(got.substr(0, count), kSamples);
        EXPECT_EQ(reader.Read(got.data(), got.size(), count), WavFileAccess::kEndOfData);

        RiffWaveReader riffReader;
        RiffChunk riff, data;
        ASSERT_EQ(riffReader.OpenWave((dir / "a.wav").c_str(), format, riff), 0);
        ASSERT_EQ(riffReader.FindData(data, riff), 0);
        EXPECT_EQ(riffReader.ReadData(1000, got.data(), data, count), 0);  // no more than the chunk holds
        EXPECT_EQ(got.substr(0, count), kSamples);
    }
}

TEST(WavAccess, RefusesWhatIsNotAWaveFile)
{
    TempDir dir;
    // Each case breaks one thing. Fmt().substr(8) drops the chunk's id and size, so the same
    // 16-byte body can be wrapped again under a false size. The LIST chunk claims 65536 bytes but
    // holds four, so stepping over it would land past the end of the file. Only a data chunk may
    // overstate its size, as a later test shows.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"RIFX" + Le(4, 4) + "WAVE" + Fmt() + Chunk("data", kSamples), WavFileAccess::kNotRiffWave},
        {"RIFF" + Le(4, 4) + "AVI " + Fmt() + Chunk("data", kSamples), WavFileAccess::kNotRiffWave},
        {Riff(Fmt()), WavFileAccess::kBadChunk},                                             // no data chunk
        {Riff(Chunk("fmt ", "short") + Chunk("data", kSamples)), WavFileAccess::kBadChunk},  // format < 16
        // A chunk that claims more than the file holds is not trusted.
        {Riff(Chunk("fmt ", Fmt().substr(8), 0x7FFFFFF0) + Chunk("data", kSamples)), WavFileAccess::kBadChunk},
        {Riff(Chunk("LIST", "abcd", 0x10000) + Fmt() + Chunk("data", kSamples)), WavFileAccess::kBadChunk},
    };
    for (const auto& [bytes, code] : cases) {
        WriteFile(dir / "bad.wav", bytes);
        WavFileAccess reader;
        EXPECT_EQ(reader.Open((dir / "bad.wav").c_str(), WavFileAccess::kRead), code);
        RiffWaveReader riffReader;
        WaveFormat format;
        RiffChunk riff, data;
        // RiffWaveReader may refuse at either step, so the test asks only that the pair does not
        // succeed; && keeps FindData from running after a failed open.
        const bool opened =
            riffReader.OpenWave((dir / "bad.wav").c_str(), format, riff) == 0 && riffReader.FindData(data, riff) == 0;
        EXPECT_FALSE(opened);
    }
}

TEST(WavAccess, DurationIsDataOverByteRateAndAZeroRateIsRefused)
{
    TempDir dir;
    // 529600 bytes at 176400 a second is a little over 3.002 s, so the expected 3 shows that the
    // duration is rounded down.
    const std::string samples(44100 * 4 * 3 + 4 * 100, 's');  // 3 s and 100 frames
    WriteFile(dir / "a.wav", Riff(Fmt() + Chunk("data", samples)));
    WavFileAccess reader;
    ASSERT_EQ(reader.Open((dir / "a.wav").c_str(), WavFileAccess::kRead), 0);
    std::uint32_t seconds = 0;
    EXPECT_EQ(reader.GetDuration(seconds), 0);
    EXPECT_EQ(seconds, 3u);

    // A rate of 0 makes the byte rate 0 as well. The file still opens, and the refusal comes from
    // GetDuration, which would otherwise divide by zero.
    WriteFile(dir / "z.wav", Riff(Fmt(2, 0) + Chunk("data", samples)));
    WavFileAccess zero;
    ASSERT_EQ(zero.Open((dir / "z.wav").c_str(), WavFileAccess::kRead), 0);
    EXPECT_EQ(zero.GetDuration(seconds), WavFileAccess::kNoFormat);
}

// A data size past the end of the file (a writer's placeholder, a file cut
// short) or a streaming writer's 0xFFFFFFFF is read to the file's last whole
// sample frame: three bytes of a four-byte frame behind it are left out.
TEST(WavAccess, DataToTheEndOfTheFileIsReadToItsLastWholeFrame)
{
    TempDir dir;
    for (const std::uint32_t claimed : {0x7FFFF000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claimed);
        // Built by hand because Chunk would replace 0xFFFFFFFF with the true size. The RIFF size
        // here covers the format chunk alone, so the data lies beyond it and must still be found.
        // 23 bytes follow the data header: five frames of 4 make 20, and "xyz" is left over.
        WriteFile(dir / "cut.wav", Riff(Fmt()) + "data" + Le(claimed, 4) + kSamples + "xyz");
        WavFileAccess reader;
        ASSERT_EQ(reader.Open((dir / "cut.wav").c_str(), WavFileAccess::kRead), 0);
        std::uint64_t size = 0;
        ASSERT_EQ(reader.GetDataSize(size), 0);
        EXPECT_EQ(size, kSamples.size());
        std::string got(64, '\0');
        std::size_t count = 0;
        EXPECT_EQ(reader.Read(got.data(), got.size(), count), 0);
        EXPECT_EQ(got.substr(0, count), kSamples);
        EXPECT_EQ(reader.Read(got.data(), got.size(), count), WavFileAccess::kEndOfData);
        std::vector<std::uint8_t> before, after, trailing;
        // The three leftover bytes must not turn up as a chunk after the data or as trailing bytes
        // either.
        ASSERT_EQ(reader.GetOtherChunks(before, after, trailing), 0);
        EXPECT_TRUE(after.empty());
        EXPECT_TRUE(trailing.empty());

        RiffWaveReader riffReader;
        WaveFormat format;
        RiffChunk riff, data;
        ASSERT_EQ(riffReader.OpenWave((dir / "cut.wav").c_str(), format, riff), 0);
        ASSERT_EQ(riffReader.FindData(data, riff), 0);
        // FindData hands back the size already cut down, not the one claimed in the file.
        EXPECT_EQ(data.size, kSamples.size());
        EXPECT_EQ(riffReader.ReadData(64, got.data(), data, count), 0);
        EXPECT_EQ(got.substr(0, count), kSamples);
    }
}

TEST(WavAccess, WriterLeavesACanonicalHeader)
{
    TempDir dir;
    WavFileAccess writer;
    ASSERT_EQ(writer.Open((dir / "w.wav").c_str(), WavFileAccess::kWrite), 0);
    WaveFormat format;
    format.formatTag = 1;
    format.channels = 2;
    format.sampleRate = 44100;
    format.bitsPerSample = 16;
    // The format is set before the first Write, and the file is read back only after Close.
    ASSERT_EQ(writer.SetFormat(format), 0);
    const std::string samples(1000, 'x');
    std::size_t written = 0;
    ASSERT_EQ(writer.Write(samples.data(), samples.size(), written), 0);
    ASSERT_EQ(writer.Close(), 0);
    const std::string bytes = ReadFile(dir / "w.wav");
    // 44 bytes of header and 1000 of samples. The RIFF size at offset 4 is 1044 - 8 = 1036, and
    // the data size at offset 40 is 1000.
    ASSERT_EQ(bytes.size(), 1044u);
    EXPECT_EQ(bytes.substr(4, 4), Le(1036, 4));
    EXPECT_EQ(bytes.substr(40, 4), Le(1000, 4));
    // Compares the whole format chunk, so byte rate and frame size must be right too, though the
    // test sets neither.
    EXPECT_EQ(bytes.substr(12, 24), Fmt());
}

TEST(WavAccess, WriterCloseOnAFullDiskFails)
{
    TempDir dir;
    // Declared after `dir`, so the cap is lifted before the directory is cleaned up.
    const FileSizeCap full(0);
    WavFileAccess writer;
    ASSERT_EQ(writer.Open((dir / "out.wav").c_str(), WavFileAccess::kWrite), 0);
    WaveFormat format;
    format.channels = 1;
    format.sampleRate = 8000;
    format.bitsPerSample = 16;
    // The results of SetFormat and Write are left unchecked on purpose: what counts is that Close
    // reports the loss.
    writer.SetFormat(format);
    const std::string samples(100, 'x');
    std::size_t written = 0;
    writer.Write(samples.data(), samples.size(), written);  // buffered: the disk is not touched yet
    EXPECT_EQ(writer.Close(), WavFileAccess::kWriteFailed);
}
